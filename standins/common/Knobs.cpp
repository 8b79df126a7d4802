/*
 * Reads and writes a component's knobs under its Knobs key. Plain reads look the name up in the
 * KnobCache snapshot and convert it with Registry's AsNumber or AsText. Takes first consult that
 * snapshot, then read and delete the live value. Each write, removal, clear and successful take
 * calls NoteLocalWrite afterwards, so every cache in the process rereads the registry on its next
 * use. Setters report failure by throwing std::system_error carrying the registry status.
 */
#include "common/Knobs.h"

#include <system_error>

#include "common/KnobCache.h"
#include "common/Registry.h"
#include "common/Unique.h"

namespace Standins {
namespace {

constexpr wchar_t kKnobs[] = L"Knobs";

// Turns any status but ERROR_SUCCESS into a std::system_error whose code is that status and whose
// text is `what`.
void Check(LSTATUS status, const char* what)
{
    if (status != ERROR_SUCCESS)
        throw std::system_error(static_cast<int>(status), std::system_category(), what);
}

std::optional<Registry::RawValue> Read(const std::wstring& component, std::wstring_view name, bool take)
{
    // The copy answers plain reads, and says when a one-shot is not there to take (the usual
    // case), so only an actual take goes to the registry.
    std::optional<Registry::RawValue> cached = KnobCache::Find(*KnobCache::For(component).Current(), name);
    // A take whose name is absent from the snapshot returns nullopt without touching the registry.
    if (!take || !cached)
        return cached;
    UniqueRegKey key;
    if (Registry::Open(Registry::ComponentPath(component, kKnobs), KEY_READ | KEY_SET_VALUE, key) != ERROR_SUCCESS)
        return std::nullopt;
    const std::wstring valueName(name);
    Registry::RawValue value;
    // The value returned is the one read now, not the cached copy, which may be older.
    if (Registry::Query(key.get(), valueName.c_str(), value) != ERROR_SUCCESS)
        return std::nullopt;
    if (RegDeleteValueW(key.get(), valueName.c_str()) != ERROR_SUCCESS)
        return std::nullopt;  // another caller took it first
    KnobCache::NoteLocalWrite();
    return value;
}

}  // namespace

std::optional<long long> Knobs::Number(std::wstring_view name) const
{
    const auto value = Read(m_component, name, false);
    // nullopt both when the knob is absent and when it holds no number, such as the text "abc" or
    // binary data.
    return value ? Registry::AsNumber(*value) : std::nullopt;
}

long long Knobs::NumberOr(std::wstring_view name, long long otherwise) const
{
    // `otherwise` also stands in for a knob that exists but is not a number.
    return Number(name).value_or(otherwise);
}

std::optional<std::wstring> Knobs::Text(std::wstring_view name) const
{
    const auto value = Read(m_component, name, false);
    return value ? Registry::AsText(*value) : std::nullopt;
}

std::wstring Knobs::TextOr(std::wstring_view name, std::wstring_view otherwise) const
{
    return Text(name).value_or(std::wstring(otherwise));
}

std::optional<long long> Knobs::TakeNumber(std::wstring_view name) const
{
    const auto value = Read(m_component, name, true);
    return value ? Registry::AsNumber(*value) : std::nullopt;
}

std::optional<std::wstring> Knobs::TakeText(std::wstring_view name) const
{
    const auto value = Read(m_component, name, true);
    return value ? Registry::AsText(*value) : std::nullopt;
}

void Knobs::Set(std::wstring_view name, DWORD number) const
{
    UniqueRegKey key;
    // Creates the Knobs key on first use, so setting a knob needs no prior setup.
    Check(Registry::Create(Registry::ComponentPath(m_component, kKnobs), key), "create knobs key");
    Check(Registry::SetDword(key.get(), std::wstring(name).c_str(), number), "set knob");
    KnobCache::NoteLocalWrite();
}

void Knobs::Set(std::wstring_view name, std::wstring_view text) const
{
    UniqueRegKey key;
    Check(Registry::Create(Registry::ComponentPath(m_component, kKnobs), key), "create knobs key");
    Check(Registry::SetText(key.get(), std::wstring(name).c_str(), text), "set knob");
    KnobCache::NoteLocalWrite();
}

void Knobs::Remove(std::wstring_view name) const
{
    UniqueRegKey key;
    // With no Knobs key there is no knob to remove, so this returns quietly.
    if (Registry::Open(Registry::ComponentPath(m_component, kKnobs), KEY_SET_VALUE, key) != ERROR_SUCCESS)
        return;
    const LSTATUS status = RegDeleteValueW(key.get(), std::wstring(name).c_str());
    // Noted before the status is checked, so caches reread even when the delete fails and this
    // throws.
    KnobCache::NoteLocalWrite();
    // A value that is already gone counts as removed.
    if (status != ERROR_FILE_NOT_FOUND)
        Check(status, "delete knob");
}

void Knobs::Clear() const
{
    // DeleteTree already treats a missing key as success.
    const LSTATUS status = Registry::DeleteTree(Registry::ComponentPath(m_component, kKnobs));
    KnobCache::NoteLocalWrite();
    Check(status, "delete knobs");
}

}  // namespace Standins
