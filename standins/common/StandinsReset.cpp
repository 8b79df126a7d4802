#include "common/StandinsReset.h"

#include <exception>
#include <vector>

#include "common/Journal.h"
#include "common/KnobCache.h"
#include "common/NamedMutexLock.h"
#include "common/Registry.h"
#include "common/Unique.h"

namespace Standins {
namespace {

constexpr wchar_t kSeeders[] = L"Seeders";

// The last argument TRUE makes the ordinal comparison ignore case, so "seeders" or "ALL" match the
// constants they are compared with.
bool SameName(std::wstring_view a, std::wstring_view b)
{
    return CompareStringOrdinal(a.data(), static_cast<int>(a.size()), b.data(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

// The journal is cleared even when the registry delete fails. A registry error is reported before
// a journal error, and a missing key counts as deleted, so wiping an unknown component gives S_OK.
HRESULT Wipe(std::wstring_view component)
{
    NamedMutexLock lock(ComponentMutexName(component));
    const LSTATUS status = Registry::DeleteTree(Registry::ComponentPath(component));
    KnobCache::NoteLocalWrite();
    const bool journalCleared = JournalClear(component);
    if (status != ERROR_SUCCESS)
        return HRESULT_FROM_WIN32(status);
    return journalCleared ? S_OK : E_FAIL;
}

// The library reference is dropped when `module` leaves scope, right after seed returns. A DLL
// without the export gives HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND).
HRESULT Seed(const std::wstring& modulePath)
{
    UniqueModule module(LoadLibraryW(modulePath.c_str()));
    if (!module)
        return HRESULT_FROM_WIN32(GetLastError());
    const auto seed = reinterpret_cast<StandinsSeedFunction>(
        reinterpret_cast<void*>(GetProcAddress(module.get(), kStandinsSeedExport)));
    if (seed == nullptr)
        return HRESULT_FROM_WIN32(ERROR_PROC_NOT_FOUND);
    return seed();
}

// Seeder DLL of each component that has one: (component, path).
std::vector<std::pair<std::wstring, std::wstring>> Seeders()
{
    std::vector<std::pair<std::wstring, std::wstring>> seeders;
    UniqueRegKey key;
    if (Registry::Open(Registry::ComponentPath(kSeeders), KEY_READ, key) != ERROR_SUCCESS)
        return seeders;
    // A value that AsText cannot read is skipped without an error, and a missing Seeders key
    // yields an empty list.
    for (const std::wstring& name : Registry::ValueNames(key.get())) {
        Registry::RawValue raw;
        if (Registry::Query(key.get(), name.c_str(), raw) == ERROR_SUCCESS)
            if (const auto path = Registry::AsText(raw))
                seeders.emplace_back(name, *path);
    }
    return seeders;
}

// Seeders sits beside the component keys under the root, so it is left out here and ResetAll never
// wipes the registrations it needs next. A missing root gives an empty list.
std::vector<std::wstring> Components()
{
    std::vector<std::wstring> components;
    UniqueRegKey key;
    if (Registry::Open(Registry::kRoot, KEY_READ, key) == ERROR_SUCCESS)
        for (std::wstring& name : Registry::SubkeyNames(key.get()))
            if (!SameName(name, kSeeders))
                components.push_back(std::move(name));
    return components;
}

// The component name is the file name minus its 6-character ".jsonl": "Alpha.jsonl" (11
// characters) gives "Alpha". This also covers journals of components that have no registry key. A
// missing folder or no match gives S_OK.
HRESULT ClearEveryJournal()
{
    HRESULT result = S_OK;
    WIN32_FIND_DATAW found{};
    HANDLE search = FindFirstFileW((JournalFolder() + L"\\*.jsonl").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE)
        return S_OK;
    do {
        std::wstring name = found.cFileName;
        name.resize(name.size() - 6);  // ".jsonl"
        if (!JournalClear(name))
            result = E_FAIL;
    } while (FindNextFileW(search, &found));
    FindClose(search);
    return result;
}

// Seeding comes only after every wipe, so no later wipe can remove state that a seeder has just
// written.
HRESULT ResetAll()
{
    HRESULT result = S_OK;
    for (const std::wstring& component : Components()) {
        const HRESULT hr = Wipe(component);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    const HRESULT journals = ClearEveryJournal();
    if (FAILED(journals) && SUCCEEDED(result))
        result = journals;
    for (const auto& [component, path] : Seeders()) {
        const HRESULT hr = Seed(path);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

// Seeders run even when the wipe fails. A component with no registered seeder is only wiped.
HRESULT ResetOne(std::wstring_view component)
{
    HRESULT result = Wipe(component);
    for (const auto& [name, path] : Seeders()) {
        if (!SameName(name, component))
            continue;
        const HRESULT hr = Seed(path);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    return result;
}

}  // namespace

// Creates the Seeders key if it is missing and sets a value named after the component. A second
// registration for the same component replaces the path.
HRESULT RegisterSeeder(std::wstring_view component, const std::wstring& modulePath)
{
    UniqueRegKey key;
    LSTATUS status = Registry::Create(Registry::ComponentPath(kSeeders), key);
    if (status == ERROR_SUCCESS)
        status = Registry::SetText(key.get(), std::wstring(component).c_str(), modulePath);
    return HRESULT_FROM_WIN32(status);
}

// A not-found status, whether from opening the key or deleting the value, gives S_OK, so
// unregistering twice succeeds.
HRESULT UnregisterSeeder(std::wstring_view component)
{
    UniqueRegKey key;
    LSTATUS status = Registry::Open(Registry::ComponentPath(kSeeders), KEY_SET_VALUE, key);
    if (status == ERROR_SUCCESS)
        status = RegDeleteValueW(key.get(), std::wstring(component).c_str());
    return status == ERROR_FILE_NOT_FOUND ? S_OK : HRESULT_FROM_WIN32(status);
}

}  // namespace Standins

HRESULT StandinsReset(std::wstring_view componentOrAll)
{
    try {
        // "Seeders" is refused because wiping it would delete every seeder registration.
        if (componentOrAll.empty() || Standins::SameName(componentOrAll, Standins::kSeeders))
            return E_INVALIDARG;
        if (Standins::SameName(componentOrAll, kStandinsAll))
            return Standins::ResetAll();
        return Standins::ResetOne(componentOrAll);
    } catch (const std::exception&) {
        return E_FAIL;
    }
}
