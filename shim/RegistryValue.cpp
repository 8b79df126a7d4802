#include "RegistryValue.h"

#include <wchar.h>

#include <new>
#include <string>
#include <vector>

#include "CObfuscatedRegKeyImpl.h"
#include "RegistryText.h"
#include "RegistryValueKey.h"
#include "ScrambledRecord.h"
#include "TextConversion.h"

namespace {

constexpr DWORD kFirstRecordRead = 500;

bool IsText(DWORD type)
{
    return type == REG_SZ || type == REG_MULTI_SZ;
}

DWORD ViewBit(DWORD options)
{
    if (options & RegistryValueOption::kView32)
        return KEY_WOW64_32KEY;
    if (options & RegistryValueOption::kView64)
        return KEY_WOW64_64KEY;
    return 0;
}

// "Output too small" reaches callers as "more data", as every other size failure does.
DWORD Mapped(DWORD error)
{
    return error == ERROR_INSUFFICIENT_BUFFER ? ERROR_MORE_DATA : error;
}

// A name in the thread's ANSI code page; null for a null or empty name, which the registry
// functions take as the root key or the default value.
DWORD AnsiName(const wchar_t* name, std::string& ansi, const char*& pointer)
{
    pointer = nullptr;
    if (name == nullptr || *name == L'\0')
        return ERROR_SUCCESS;
    const DWORD error = Vantor::WideToMultiByte(CP_THREAD_ACP, name, wcslen(name), ansi);
    if (error == ERROR_SUCCESS)
        pointer = ansi.c_str();
    return error;
}

// A call's key path and value name in the thread's ANSI code page.
struct AnsiNames {
    std::string path, name;
    const char* pathPointer = nullptr;
    const char* namePointer = nullptr;

    DWORD Convert(const wchar_t* keyPath, const wchar_t* valueName)
    {
        const DWORD error = AnsiName(keyPath, path, pathPointer);
        return error != ERROR_SUCCESS ? error : AnsiName(valueName, name, namePointer);
    }
};

// Stored ANSI text bytes handed out as UTF-16, terminated within the caller's buffer.
DWORD TextOut(DWORD type, const char* stored, size_t length, void* data, DWORD* bytes)
{
    return static_cast<DWORD>(Vantor::CopyMultiByteRegistryText(CP_THREAD_ACP, type, stored, length, data, bytes));
}

DWORD ReadPlain(const RegistryValueKey& key, const char* name, DWORD* type, void* data, DWORD* bytes)
{
    const DWORD capacity = bytes ? *bytes : 0;
    DWORD stored = REG_NONE;
    DWORD error = key.QueryValue(name, &stored, data, bytes);
    if (type)
        *type = stored;
    if (!IsText(stored) || bytes == nullptr || (error != ERROR_SUCCESS && error != ERROR_MORE_DATA))
        return error;
    // The narrow query put ANSI bytes (or nothing) in the caller's buffer: read them apart and
    // hand them out converted.
    std::vector<char> ansi(*bytes);
    DWORD size = *bytes;
    error = key.QueryValue(name, &stored, ansi.data(), &size);
    if (error != ERROR_SUCCESS)
        return error;
    *bytes = capacity;
    return TextOut(stored, ansi.data(), size, data, bytes);
}

DWORD ReadScrambled(const RegistryValueKey& key, const char* name, DWORD* type, void* data, DWORD* bytes)
{
    if (type == nullptr && bytes == nullptr)
        return ERROR_INVALID_PARAMETER;
    std::vector<BYTE> record(kFirstRecordRead);
    DWORD stored = REG_NONE;
    DWORD size = static_cast<DWORD>(record.size());
    DWORD error = key.QueryValue(name, &stored, record.data(), &size);
    if (error == ERROR_MORE_DATA) {
        record.resize(size);
        error = key.QueryValue(name, &stored, record.data(), &size);
    }
    if (error != ERROR_SUCCESS)
        return error;
    if (stored != REG_BINARY)
        return ERROR_INVALID_DATA;
    using Vantor::CObfuscatedRegKeyImpl;
    DWORD valueType = REG_NONE;
    DWORD length = 0;
    error = CObfuscatedRegKeyImpl::OpenScrambledRecord(record.data(), size, &valueType, nullptr, &length);
    if (type)
        *type = valueType;
    if (error != ERROR_SUCCESS || bytes == nullptr)
        return error;
    // At least one byte, so an empty payload is read (and refused), not taken for a probe.
    std::vector<BYTE> payload(length != 0 ? length : 1);
    error = CObfuscatedRegKeyImpl::OpenScrambledRecord(record.data(), size, &valueType, payload.data(), &length);
    if (error != ERROR_SUCCESS)
        return error;
    payload.resize(length);
    if (IsText(valueType))
        return TextOut(valueType, reinterpret_cast<const char*>(payload.data()), payload.size(), data, bytes);
    return static_cast<DWORD>(Vantor::CopyRegistryBytes(payload.data(), payload.size(), data, bytes));
}

// The bytes a value is stored with: texts converted to ANSI, everything else as given.
DWORD StoredBytes(DWORD type, const void* data, DWORD bytes, std::string& out)
{
    if (IsText(type))
        return Vantor::RegistryTextToMultiByte(CP_THREAD_ACP, type, static_cast<const wchar_t*>(data),
                                               bytes / sizeof(wchar_t), out);
    out.assign(static_cast<const char*>(data), bytes);
    return ERROR_SUCCESS;
}

DWORD WriteValue(const RegistryValueKey& key, const char* name, DWORD type, const void* data, DWORD bytes,
                 DWORD options)
{
    const bool scrambled = (options & RegistryValueOption::kScrambled) != 0;
    if (data == nullptr || bytes == 0) {
        if (scrambled)
            return ERROR_INVALID_PARAMETER;
        return key.SetValue(name, type, data, bytes);
    }
    if (!scrambled && !IsText(type))
        return key.SetValue(name, type, data, bytes);
    std::string stored;
    DWORD error = StoredBytes(type, data, bytes, stored);
    if (error != ERROR_SUCCESS)
        return error;
    if (!scrambled)
        return key.SetValue(name, type, stored.data(), static_cast<DWORD>(stored.size()));
    std::vector<BYTE> record(stored.size() + sizeof(Vantor::RegistryRecordHeader));
    error = Vantor::CObfuscatedRegKeyImpl::BuildScrambledRecord(stored.data(), stored.size(), type, record.data(),
                                                                record.size());
    if (error != ERROR_SUCCESS)
        return error;
    return key.SetValue(name, REG_BINARY, record.data(), static_cast<DWORD>(record.size()));
}

// Runs one value call on the converted names; every error leaves through Mapped.
template <typename Body>
DWORD ValueCall(const wchar_t* keyPath, const wchar_t* valueName, Body&& body)
{
    try {
        AnsiNames names;
        DWORD error = names.Convert(keyPath, valueName);
        if (error == ERROR_SUCCESS)
            error = body(names);
        return Mapped(error);
    } catch (const std::bad_alloc&) {
        return ERROR_OUTOFMEMORY;
    }
}

}  // namespace

DWORD ReadRegistryValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD* type, void* data,
                        DWORD* bytes, DWORD options)
{
    return ValueCall(keyPath, valueName, [&](const AnsiNames& names) {
        RegistryValueKey key;
        const DWORD error = key.Open(root, names.pathPointer, KEY_READ | ViewBit(options));
        if (error != ERROR_SUCCESS)
            return error;
        if (options & RegistryValueOption::kScrambled)
            return ReadScrambled(key, names.namePointer, type, data, bytes);
        return ReadPlain(key, names.namePointer, type, data, bytes);
    });
}

DWORD WriteRegistryValue(HKEY root, const wchar_t* keyPath, const wchar_t* valueName, DWORD type, const void* data,
                         DWORD bytes, DWORD options)
{
    return ValueCall(keyPath, valueName, [&](const AnsiNames& names) {
        RegistryValueKey key;
        DWORD disposition = 0;
        const DWORD error = key.Create(root, names.pathPointer, KEY_ALL_ACCESS | ViewBit(options), &disposition);
        if (error != ERROR_SUCCESS)
            return error;
        if ((options & RegistryValueOption::kGrantAlways) ||
            ((options & RegistryValueOption::kGrantIfCreated) && disposition == REG_CREATED_NEW_KEY))
            key.GrantEveryoneAccess(disposition == REG_OPENED_EXISTING_KEY);  // the write goes on either way
        return WriteValue(key, names.namePointer, type, data, bytes, options);
    });
}
