// Loading a framework library over fakes: folder order, the version block list and its allow
// list, binding the four entry points, unloading; and MessageBusLib's order of teardown.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "FakeBusTable.h"
#include "LogCapture.h"
#include "MessageBusLib.h"
#include "dll/DllLoader.h"
#include "dll/ModuleException.h"
#include "dll/SharedLibrary.h"
#include "message/ModuleStatus.h"

using namespace Halden;
using namespace SdkTest;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

namespace {

// The lines logged by one source file since the last call.
std::vector<std::string> LinesOf(const std::string& file)
{
    // Every log line begins with a one-character level and a colon, so comparing from index 2
    // matches "SharedLibrary:" in "3:SharedLibrary:...". All captured lines are taken, and lines
    // from other sources are dropped.
    std::vector<std::string> lines;
    for (const std::string& line : TakeLogLines())
        if (line.compare(2, file.size() + 1, file + ":") == 0)
            lines.push_back(line);
    return lines;
}

// The fake loader only compares this handle; it is never dereferenced.
HMODULE const kModule = reinterpret_cast<HMODULE>(0x10000);

const void* CreateBusObject(uint32_t version)
{
    // Returns the fake bus table only for BUS_INTERFACE_VERSION, and null for any other version.
    return version == BUS_INTERFACE_VERSION ? &FakeBusTable::Table() : nullptr;
}
// Replaces CreateObject to model a library that hands out no function table.
const void* CreateNothing(uint32_t)
{
    return nullptr;
}
void ReleaseObject(const void*) {}
const char* VersionText()
{
    return "2.1.0";
}
uint32_t VersionNumber()
{
    return BUS_INTERFACE_VERSION;
}

FARPROC AsProc(const void* function)
{
    return reinterpret_cast<FARPROC>(const_cast<void*>(function));
}

// Files that "exist" and the entry points a "loaded" library has; every step is recorded in
// the fake bus table's call list, so its order against the bus calls shows.
class FakeLoader : public DllLoader {
public:
    // The path and a "LoadLibrary" call are recorded before success is decided, so failed loads
    // also appear in the call order.
    bool loadDLL(const std::wstring& path, HMODULE* module) override
    {
        loaded.push_back(path);
        FakeBusTable::Calls().emplace_back("LoadLibrary");
        if (!loadSucceeds)
            return false;
        *module = kModule;
        return true;
    }
    // Records every name asked for. It returns null for a name not in entries, or for any handle
    // other than kModule.
    FARPROC getProcAddress(HMODULE module, const char* name) override
    {
        looked.push_back(name);
        const auto found = entries.find(name);
        return module == kModule && found != entries.end() ? found->second : nullptr;
    }
    bool freeLibrary(HMODULE module) override
    {
        FakeBusTable::Calls().emplace_back("FreeLibrary");
        // Adds 1 for kModule and 100 for any other handle, so freeing the wrong handle shows up as
        // a large count.
        freed += module == kModule ? 1 : 100;
        return freeSucceeds;
    }

    // The four entry points that loading binds. Tests erase or replace entries to make binding
    // fail.
    std::map<std::string, FARPROC> entries = {
        {"CreateObject", AsProc(reinterpret_cast<const void*>(&CreateBusObject))},
        {"ReleaseObject", AsProc(reinterpret_cast<const void*>(&ReleaseObject))},
        {"GetVersionStr", AsProc(reinterpret_cast<const void*>(&VersionText))},
        {"GetVersionNum", AsProc(reinterpret_cast<const void*>(&VersionNumber))},
    };
    bool loadSucceeds = true;
    bool freeSucceeds = true;
    std::vector<std::wstring> loaded;
    std::vector<std::string> looked;
    int freed = 0;
};

// Names compare as Windows compares them: case-insensitively, a doubled separator as one.
std::wstring Canonical(std::wstring path)
{
    // Removes one backslash of each doubled pair and then lowercases: "C:\Host\\Ferrolink.dll"
    // becomes "c:\host\ferrolink.dll".
    for (size_t at; (at = path.find(L"\\\\")) != std::wstring::npos;)
        path.erase(at, 1);
    for (wchar_t& c : path)
        c = static_cast<wchar_t>(towlower(c));
    return path;
}

class FakeSearch : public PathSearch {
public:
    explicit FakeSearch(const std::set<std::wstring>& existing) : files(existing) {}
    // Looks up the canonical form of the path, so case and doubled separators do not matter. The
    // set is held by reference and must outlive the search.
    bool checkIfExists(const std::wstring& path) override { return files.count(Canonical(path)) != 0; }
    const std::set<std::wstring>& files;
};

class FakeVersion : public Vantor::FileVersionInfo {
public:
    bool Load(const std::wstring& path) override
    {
        loadedFrom.push_back(path);
        // Loading counts as successful when a version text is set or hasResource is true.
        // GetString returns that text only for the key "FileVersion".
        return !version.empty() || hasResource;
    }
    std::wstring GetString(const std::wstring& key) override { return key == L"FileVersion" ? version : L""; }
    std::wstring version;
    bool hasResource = false;
    std::vector<std::wstring> loadedFrom;
};

class FakeBlockList : public Vantor::CRegKey {
public:
    // Records each subkey opened and checks the hive and access mask. Success depends only on
    // exists.
    LONG Open(HKEY parent, LPCWSTR subKey, REGSAM access) override
    {
        opened.push_back(subKey);
        EXPECT_EQ(HKEY_LOCAL_MACHINE, parent);
        EXPECT_EQ(0x20019u, access);
        return exists ? ERROR_SUCCESS : ERROR_FILE_NOT_FOUND;
    }
    // A value that is missing from the map fails with ERROR_FILE_NOT_FOUND.
    LONG QueryStringValue(LPCWSTR name, std::wstring& value) override
    {
        const auto found = values.find(name);
        if (found == values.end())
            return ERROR_FILE_NOT_FOUND;
        value = found->second;
        return ERROR_SUCCESS;
    }
    bool exists = true;
    std::map<std::wstring, std::wstring> values;
    std::vector<std::wstring> opened;
};

class Loading : public ::testing::Test {
protected:
    void SetUp() override
    {
        FakeBusTable::Reset();
        TakeLogs();
        // Kestrel.dll exists only under Framework, while Ferrolink.dll exists under both Host and
        // Framework, so the folder order decides which copy is found.
        AddFile(L"C:\\Framework\\Kestrel.dll");
        AddFile(L"C:\\Host\\Ferrolink.dll");
        AddFile(L"C:\\Framework\\Ferrolink.dll");
    }
    void AddFile(const std::wstring& path) { files.insert(Canonical(path)); }
    // Each load searches its own folder list, as each SharedLibrary does.
    std::unique_ptr<SharedLibrary> Load(const wchar_t* name, std::vector<std::wstring> folders)
    {
        // Every load gets a new FakeSearch over the fixture's file set, but shares the loader,
        // version reader and block list, whose records add up across loads.
        return std::make_unique<SharedLibrary>(LibraryDescriptor{name, std::move(folders)}, loader, nullptr,
                                               std::make_shared<FakeSearch>(files), version, blockList);
    }
    // Expects the constructor to throw; returns its text.
    std::string Refused(const wchar_t* name, std::vector<std::wstring> folders)
    {
        // The library is destroyed as soon as it is built. If the constructor does not throw, the
        // result is "loaded", which fails the caller's comparison.
        try {
            Load(name, std::move(folders));
        } catch (const ModuleException& e) {
            return e.what();
        }
        return "loaded";
    }

    std::shared_ptr<FakeLoader> loader = std::make_shared<FakeLoader>();
    std::set<std::wstring> files;
    std::shared_ptr<FakeVersion> version = std::make_shared<FakeVersion>();
    std::shared_ptr<FakeBlockList> blockList = std::make_shared<FakeBlockList>();
};

TEST_F(Loading, TheFirstFolderHoldingTheFileIsLoadedByFullPathAndBound)
{
    // The missing folder is skipped and Host comes before Framework. A folder with or without a
    // trailing separator should give the same path.
    auto library = Load(L"Ferrolink.dll", {L"C:\\Missing\\", L"C:\\Host\\", L"C:\\Framework"});
    EXPECT_THAT(loader->loaded, ElementsAre(L"C:\\Host\\Ferrolink.dll"));
    EXPECT_THAT(loader->looked, ElementsAre("CreateObject", "ReleaseObject", "GetVersionStr", "GetVersionNum"));
    EXPECT_EQ(&FakeBusTable::Table(), library->getFunctions()->CreateObject(BUS_INTERFACE_VERSION));
    EXPECT_EQ(BUS_INTERFACE_VERSION, library->getFunctions()->GetVersionNum());
    EXPECT_THAT(TakeLogLines(), Contains("1:SharedLibrary:SharedLibrary::loadLibrary:Loading Ferrolink.dll from "
                                         "C:\\Host."));
    library.reset();
    // Destroying the library frees the module exactly once.
    EXPECT_EQ(1, loader->freed);
}

TEST_F(Loading, TheFrameworksOwnLibrariesAreNeverVersionChecked)
{
    version->version = L"2.1.0.0";
    blockList->values[L"2.1.0.0"] = L"2.1.0.0";
    // Even with a listed version and a name in another case, Ferrolink.dll skips both the version
    // read and the block-list lookup.
    Load(L"FERROLINK.dll", {L"C:\\Host"});
    EXPECT_THAT(version->loadedFrom, IsEmpty());
    EXPECT_THAT(blockList->opened, IsEmpty());
}

TEST_F(Loading, AListedVersionIsRefusedBeforeItIsLoaded)
{
    version->version = L"3.2.0.7";
    blockList->values[L"3.2.0.7"] = L"3.2.0.7";
    EXPECT_EQ("Failed to load library", Refused(L"Kestrel.DLL", {L"C:\\Framework"}));
    // The version is read from the canonical, lowercase path, and the block-list key is built from
    // the lowercase file name. No load is attempted once the library is refused.
    EXPECT_THAT(version->loadedFrom, ElementsAre(L"c:\\framework\\kestrel.dll"));
    EXPECT_THAT(blockList->opened, ElementsAre(L"SOFTWARE\\Brevant\\Ravhub\\List\\kestrel.dll"));
    EXPECT_THAT(loader->loaded, IsEmpty());
    EXPECT_THAT(LinesOf("SharedLibrary"),
                ElementsAre("1:SharedLibrary:SharedLibrary::loadLibrary:Loading Kestrel.DLL from C:\\Framework.",
                            "3:SharedLibrary:SharedLibrary::loadLibrary:Blocked library: C:\\Framework\\Kestrel.DLL.",
                            "4:SharedLibrary:SharedLibrary::SharedLibrary:Failed to load library: Kestrel.DLL. "
                            "Throwing ModuleException."));
}

TEST_F(Loading, OnlyAnEntryHoldingExactlyTheVersionBlocks)
{
    // Every case must load. A library is refused only when its key exists and holds a value named
    // by the file version whose text equals that version exactly; a trailing space or other text
    // is not enough.
    struct Case {
        const wchar_t* fileVersion;
        bool keyExists;
        std::map<std::wstring, std::wstring> values;
    };
    const Case loads[] = {
        {L"3.2.0.8", true, {{L"3.2.0.7", L"3.2.0.7"}}},  // the next version
        {L"3.2.0.7", true, {{L"3.2.0.7", L"blocked"}}},  // other text
        {L"3.2.0.7", true, {{L"3.2.0.7", L"3.2.0.7 "}}},
        {L"3.2.0.7", false, {{L"3.2.0.7", L"3.2.0.7"}}},  // no key for the library
        {L"", true, {{L"", L"3.2.0.7"}}},                // no version, a default value naming one
        {L"", false, {}},                                // no version, no key for the library
    };
    for (const Case& c : loads) {
        version->version = c.fileVersion;
        version->hasResource = true;
        blockList->exists = c.keyExists;
        blockList->values = c.values;
        // Converts the wide version to narrow text so a failing case can be identified.
        EXPECT_NO_THROW(Load(L"Kestrel.dll", {L"C:\\Framework"})) << std::string(c.fileVersion, c.fileVersion + wcslen(c.fileVersion));
    }
    // All six cases must have reached the loader.
    EXPECT_EQ(6u, loader->loaded.size());
}

TEST_F(Loading, ALibraryWithoutAVersionTextUnderAListedNameIsRefused)
{
    // The version resource is present but has no version text, and the key exists by default. With
    // no usable entry for an empty version, each load is refused.
    const std::map<std::wstring, std::wstring> keys[] = {
        {},                           // a key without values: the read fails, which reads as empty
        {{L"", L""}},                 // an empty default value
        {{L"3.2.0.7", L"3.2.0.7"}},  // entries for other versions only
    };
    version->hasResource = true;
    for (const auto& values : keys) {
        blockList->values = values;
        EXPECT_EQ("Failed to load library", Refused(L"Kestrel.dll", {L"C:\\Framework"})) << values.size();
    }
    EXPECT_THAT(loader->loaded, IsEmpty());
}

TEST_F(Loading, AMissingEntryPointUnloadsAndNamesIt)
{
    loader->entries.erase("GetVersionNum");
    // When the last entry point is missing, all four are looked up, and the library is then freed
    // once.
    EXPECT_EQ("Failed to import functions from library", Refused(L"Ferrolink.dll", {L"C:\\Host"}));
    EXPECT_THAT(loader->looked, ElementsAre("CreateObject", "ReleaseObject", "GetVersionStr", "GetVersionNum"));
    EXPECT_EQ(1, loader->freed);
    EXPECT_THAT(TakeLogLines(), Contains("4:SharedLibrary:SharedLibrary::importFunctions:Failed to load GetVersionNum "
                                         "function from library: Ferrolink.dll."));

    // With the first entry point also missing, binding stops at the first failure.
    loader->entries.erase("CreateObject");
    loader->looked.clear();
    Refused(L"Ferrolink.dll", {L"C:\\Host"});
    EXPECT_THAT(loader->looked, ElementsAre("CreateObject"));  // stops at the first missing one
}

TEST_F(Loading, NotFoundUnloadableAndUnusableFoldersAreRefused)
{
    // The file exists in neither folder, so a level-4 "valid path" line is logged.
    EXPECT_EQ("Failed to load library", Refused(L"Absent.dll", {L"C:\\Host", L"C:\\Framework"}));
    EXPECT_THAT(TakeLogLines(), Contains("4:SharedLibrary:SharedLibrary::loadLibrary:Failed to find valid path for "
                                         "library: Absent.dll."));
    // Variables without a value, and relative folders, are never searched.
    AddFile(L"relative\\Ferrolink.dll");
    // The file exists under the relative folder, yet no load is attempted.
    EXPECT_EQ("Failed to load library", Refused(L"Ferrolink.dll", {L"relative", L"$(No.Such.Variable)"}));
    EXPECT_THAT(loader->loaded, IsEmpty());

    // The file is found, but the load fails, and a different level-4 line is logged.
    loader->loadSucceeds = false;
    EXPECT_EQ("Failed to load library", Refused(L"Ferrolink.dll", {L"C:\\Host"}));
    EXPECT_THAT(TakeLogLines(), Contains("4:SharedLibrary:SharedLibrary::loadLibrary:Failed to load library: "
                                         "Ferrolink.dll."));
}

TEST_F(Loading, AFailedFreeIsLogged)
{
    // A failed free is only logged; it is not thrown from the destructor.
    loader->freeSucceeds = false;
    Load(L"Ferrolink.dll", {L"C:\\Host"}).reset();
    EXPECT_THAT(TakeLogLines(), Contains("4:SharedLibrary:SharedLibrary::unloadLibrary:Failed to free library: "
                                         "Ferrolink.dll."));
}

TEST_F(Loading, TheBusTransportCancelsThenReleasesThenFrees)
{
    {
        MessageBusLib bus(Load(L"Ferrolink.dll", {L"C:\\Host"}));
        // Clearing the calls here leaves only the teardown in the record: cancel requests, release
        // the bus, and then free the library. Calls()[1] is the release, which must receive the
        // handle the fake table gave out.
        FakeBusTable::Calls().clear();
    }
    EXPECT_THAT(FakeBusTable::Entries(), ElementsAre("BusCancelRequests", "BusRelease", "FreeLibrary"));
    EXPECT_EQ(FakeBusTable::handleToGive, FakeBusTable::Calls()[1].handle);
}

TEST_F(Loading, TheBusTransportRefusesAMissingTableOrHandleAndStillFrees)
{
    // A CreateObject that returns no table makes construction throw, and the library is still
    // freed.
    loader->entries["CreateObject"] = AsProc(reinterpret_cast<const void*>(&CreateNothing));
    try {
        MessageBusLib bus(Load(L"Ferrolink.dll", {L"C:\\Host"}));
        ADD_FAILURE();
    } catch (const ModuleException& e) {
        EXPECT_STREQ("Failed to get message bus functions object", e.what());
    }
    EXPECT_EQ(1, loader->freed);

    loader->entries["CreateObject"] = AsProc(reinterpret_cast<const void*>(&CreateBusObject));
    // Once the table is back, the fake bus refuses the handle. That also throws, logs the status
    // with its number, and raises the free count to 2.
    FakeBusTable::result = MODULE_STATUS_UNSUCCESSFUL;
    TakeLogs();
    try {
        MessageBusLib bus(Load(L"Ferrolink.dll", {L"C:\\Host"}));
        ADD_FAILURE();
    } catch (const ModuleException& e) {
        EXPECT_STREQ("Failed to get message bus handle", e.what());
    }
    EXPECT_EQ(2, loader->freed);
    EXPECT_THAT(TakeLogLines(), Contains("4:MessageBusLib:MessageBusLib::MessageBusLib:Failed to get message bus "
                                         "handle. Error code: MODULE_STATUS_UNSUCCESSFUL(2147483650). Throwing "
                                         "ModuleException."));
}

// DllLoader over a fake DllAPI.
class FakeDllApi : public DllAPI {
public:
    // Records each path and throws when asked. The module is set even when the load reports
    // failure.
    bool loadLibrary(const wchar_t* path, HMODULE* module) override
    {
        loads.push_back(path);
        if (throws)
            throw std::runtime_error("x");
        *module = kModule;
        return loadSucceeds;
    }
    FARPROC getProcAddress(HMODULE, const char*) override { return nullptr; }
    bool freeLibrary(HMODULE) override { return true; }
    bool getModuleHandleEx(DWORD flags, const wchar_t* name, HMODULE* module) override
    {
        EXPECT_EQ(0u, flags);  // the reference count goes up
        if (!alreadyLoaded)
            return false;
        *module = reinterpret_cast<HMODULE>(0x20000);
        (void)name;
        return true;
    }
    std::vector<std::wstring> loads;
    bool alreadyLoaded = false, loadSucceeds = true, throws = false;
};

TEST(DllLoaderTest, ReusesALoadedModuleAndLogsFailuresByStatus)
{
    auto api = std::make_shared<FakeDllApi>();
    DllLoader loader(api);
    HMODULE module = nullptr;
    TakeLogs();
    // A null module pointer is refused with a level-2 line before any call is made.
    EXPECT_FALSE(loader.loadDLL(L"C:\\x.dll", nullptr));
    EXPECT_THAT(TakeLogLines(), ElementsAre("2:DllLoader:DllLoader::loadDLL:Invalid pHandle specified. Exiting."));

    api->alreadyLoaded = true;
    // When the module is already loaded, its handle from getModuleHandleEx is returned and
    // loadLibrary is never called.
    EXPECT_TRUE(loader.loadDLL(L"C:\\x.dll", &module));
    EXPECT_EQ(reinterpret_cast<HMODULE>(0x20000), module);
    EXPECT_THAT(api->loads, IsEmpty());

    api->alreadyLoaded = false;
    EXPECT_TRUE(loader.loadDLL(L"C:\\x.dll", &module));
    EXPECT_EQ(kModule, module);
    api->loadSucceeds = false;
    // A failed load and a thrown exception both return false, and each is logged with its own
    // status name and number.
    EXPECT_FALSE(loader.loadDLL(L"C:\\x.dll", &module));
    api->throws = true;
    EXPECT_FALSE(loader.loadDLL(L"C:\\x.dll", &module));
    EXPECT_THAT(TakeLogLines(),
                ElementsAre("4:DllLoader:DllLoader::loadDLL:Failed to load library. Error code: "
                            "MODULE_STATUS_UNSUCCESSFUL(2147483650).",
                            "4:DllLoader:DllLoader::loadDLL:Failed to load library. Error code: "
                            "MODULE_STATUS_UNKNOWN_EXCEPTION(2147483663)."));
    // The fake API never finds a procedure, so null is returned with a level-2 line.
    EXPECT_EQ(nullptr, loader.getProcAddress(kModule, "X"));
    EXPECT_THAT(TakeLogLines(), ElementsAre("2:DllLoader:DllLoader::getProcAddress:getProcAddress was unsuccessful in "
                                            "finding the handle's address"));
}

}  // namespace
