/*
 * Lists a key's values or subkey names into vectors. Values are read by index into one name array
 * and one heap buffer that every read reuses. A single record is reset and filled for each value,
 * then copied into the list. Subkey names use one buffer sized from the key's longest name.
 */
#include "RegistryEnum.h"

#include <cstring>
#include <cwchar>
#include <memory>
#include <new>

#include "UniqueHandle.h"

namespace {

constexpr DWORD kNameCapacity = 1024;     // characters, terminator included
constexpr DWORD kDataBufferBytes = 65536;
// Each read is offered this many bytes, so a larger value makes RegEnumValueW return
// ERROR_MORE_DATA and ends the enumeration.
constexpr DWORD kDataCapacity = 32768;    // bytes offered to each read

// The text of REG_SZ data, bounded by the bytes this read returned: the buffer is reused, so
// a value without its terminator must not pick up the end of a longer earlier one.
std::wstring TextOf(const BYTE* data, DWORD bytes)
{
    const auto* text = reinterpret_cast<const wchar_t*>(data);
    // An odd byte count drops its last byte: 7 bytes give 3 UTF-16 units.
    const size_t units = bytes / sizeof(wchar_t);
    return std::wstring(text, wcsnlen(text, units));
}

}  // namespace

void RegistryValue::Reset() noexcept
{
    type = 0;
    name.clear();
    text.clear();
    number = 0;
    binary.Free();
}

void EnumRegistryValues(HKEY root, const wchar_t* keyPath, std::vector<RegistryValue>* values)
{
    if (values == nullptr)
        return;
    Vantor::UniqueRegKey key;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return;
    // If the allocation fails, the function returns with the list untouched.
    std::unique_ptr<BYTE[]> data(new (std::nothrow) BYTE[kDataBufferBytes]);
    if (!data)
        return;
    wchar_t name[kNameCapacity];

    RegistryValue record;
    for (DWORD index = 0;; ++index) {
        // Both lengths are reset on every pass because RegEnumValueW overwrites them with what it
        // returned.
        DWORD nameLength = kNameCapacity;
        DWORD type = 0;
        DWORD bytes = kDataCapacity;
        // Any failure stops the loop, ERROR_NO_MORE_ITEMS included.
        if (RegEnumValueW(key.get(), index, name, &nameLength, nullptr, &type, data.get(), &bytes) != ERROR_SUCCESS)
            break;
        // The reset clears fields left over from the previous value before this one fills its own.
        record.Reset();
        switch (type) {
        case REG_SZ:
            record.text = TextOf(data.get(), bytes);
            break;
        case REG_DWORD:
            // Fewer than four bytes hold no number.
            if (bytes >= sizeof(DWORD))
                std::memcpy(&record.number, data.get(), sizeof(DWORD));
            break;
        case REG_BINARY:
            // A binary value that cannot be copied is skipped, and enumeration goes on.
            if (!record.binary.Set(data.get(), bytes))
                continue;
            break;
        default:
            continue;
        }
        record.type = type;
        // nameLength now counts the characters without the terminator.
        record.name.assign(name, nameLength);
        values->push_back(record);
    }
}

void EnumRegistrySubKeys(HKEY root, const wchar_t* keyPath, std::vector<std::wstring>* names)
{
    if (names == nullptr)
        return;
    names->clear();
    Vantor::UniqueRegKey key;
    if (RegOpenKeyExW(root, keyPath, 0, KEY_READ, key.put()) != ERROR_SUCCESS)
        return;
    DWORD count = 0;
    DWORD longest = 0;
    if (RegQueryInfoKeyW(key.get(), nullptr, nullptr, nullptr, &count, &longest, nullptr, nullptr, nullptr, nullptr,
                         nullptr, nullptr) != ERROR_SUCCESS ||
        count == 0)
        return;
    // The reported longest length leaves out the terminator, hence the extra unit.
    std::wstring name(static_cast<size_t>(longest) + 1, L'\0');
    for (DWORD index = 0; index < count; ++index) {
        DWORD length = longest + 1;
        // Unlike value enumeration, an index that fails, or a name of zero length, is skipped
        // rather than ending the loop.
        if (RegEnumKeyExW(key.get(), index, &name[0], &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS ||
            length == 0)
            continue;
        names->emplace_back(name.c_str(), length);
    }
}
