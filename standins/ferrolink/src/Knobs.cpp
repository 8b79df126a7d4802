#include "Knobs.h"

#include <vector>

namespace Ferrolink {
namespace {

constexpr wchar_t kKnobsKey[] = L"SOFTWARE\\PexloStandins\\Ferrolink\\Knobs";

class Key {
public:
    explicit Key(REGSAM access)
    {
        if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kKnobsKey, 0, access, &m_key) != ERROR_SUCCESS)
            m_key = nullptr;
    }
    ~Key()
    {
        if (m_key != nullptr)
            RegCloseKey(m_key);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    HKEY get() const { return m_key; }

private:
    HKEY m_key = nullptr;
};

bool ReadDword(HKEY key, const wchar_t* name, DWORD* value)
{
    DWORD size = sizeof(*value);
    return key != nullptr &&
           RegGetValueW(key, nullptr, name, RRF_RT_REG_DWORD, nullptr, value, &size) == ERROR_SUCCESS;
}

}  // namespace

DWORD Knobs::Dword(const wchar_t* name, DWORD fallback)
{
    Key key(KEY_QUERY_VALUE);
    DWORD value = 0;
    return ReadDword(key.get(), name, &value) ? value : fallback;
}

std::wstring Knobs::String(const wchar_t* name)
{
    Key key(KEY_QUERY_VALUE);
    DWORD size = 0;
    if (key.get() == nullptr || RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, nullptr, &size) != 0)
        return {};
    std::vector<wchar_t> text(size / sizeof(wchar_t) + 1);
    size = static_cast<DWORD>(text.size() * sizeof(wchar_t));
    if (RegGetValueW(key.get(), nullptr, name, RRF_RT_REG_SZ, nullptr, text.data(), &size) != ERROR_SUCCESS)
        return {};
    return text.data();
}

bool Knobs::TakeOneShot(const wchar_t* name, DWORD* value)
{
    Key key(KEY_QUERY_VALUE | KEY_SET_VALUE);
    if (!ReadDword(key.get(), name, value))
        return false;
    // Only the caller whose delete succeeds fires, so a one-shot fires once across threads.
    return RegDeleteValueW(key.get(), name) == ERROR_SUCCESS;
}

bool Knobs::CountDown(const wchar_t* name)
{
    Key key(KEY_QUERY_VALUE | KEY_SET_VALUE);
    DWORD value = 0;
    if (!ReadDword(key.get(), name, &value) || value == 0)
        return false;
    if (value == 1)
        return RegDeleteValueW(key.get(), name) == ERROR_SUCCESS;
    --value;
    RegSetValueExW(key.get(), name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof(value));
    return false;
}

void Knobs::Clear()
{
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kKnobsKey);
}

}  // namespace Ferrolink
