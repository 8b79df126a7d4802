#include "ActivityDbTestSupport.h"

#include <atomic>
#include <thread>

#include "GvcLogMutex.h"

namespace ActivityDbTest {

SYSTEMTIME FixedNow()
{
    return GvcLogDb::Time(2026, 3, 1, 14, 30);
}

ActivityDbTest::ActivityDbTest()
{
    static std::atomic<int> counter{0};
    m_path = m_folder / (L"gvclogdb-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                         std::to_wstring(++counter) + L".dat");
    m_seams.getLocalTime = [this](SYSTEMTIME* now) { *now = m_now; };
}

void ActivityDbTest::Write(const GvcLogDb::Database& database)
{
    std::string error;
    ASSERT_EQ(S_OK, GvcLogDb::Write(database, m_path, &error)) << error;
}

void ActivityDbTest::Write(const GvcLogDb::Element& root)
{
    std::string error;
    ASSERT_EQ(S_OK, GvcLogDb::Write(root, m_path, &error)) << error;
}

IGvcLogInfoQueryEngine& ActivityDbTest::Engine()
{
    if (!m_engine) {
        IGvcLogInfoQueryEngine* created = nullptr;
        EXPECT_EQ(0u, CreateGvcLogInfoQueryEngine(m_path.c_str(), m_seams, &created));
        m_engine.reset(created);
    }
    return *m_engine;
}

void ActivityDbTest::ExpectFileAndMutexFree()
{
    IStorage* storage = nullptr;
    EXPECT_EQ(S_OK, StgOpenStorage(m_path.c_str(), nullptr, STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0,
                                   &storage));
    if (storage)
        storage->Release();

    // A mutex is re-entrant for its owner, so only another thread shows whether it is free.
    DWORD wait = WAIT_FAILED;
    std::thread other([&] {
        HANDLE mutex = OpenMutexW(SYNCHRONIZE | MUTEX_MODIFY_STATE, FALSE, GvcLogMutex::NameFor(m_path).c_str());
        if (!mutex)
            return;
        wait = WaitForSingleObject(mutex, 0);
        if (wait == WAIT_OBJECT_0 || wait == WAIT_ABANDONED)
            ReleaseMutex(mutex);
        CloseHandle(mutex);
    });
    other.join();
    EXPECT_EQ(WAIT_OBJECT_0, wait);
}

GvcLogDb::Database OneUser(std::vector<GvcLogDb::Day> days, std::optional<GvcLogDb::LoginRecord> login)
{
    GvcLogDb::Database database;
    GvcLogDb::User user;
    user.id = L"alice";
    user.days = std::move(days);
    user.login = login;
    database.users.push_back(std::move(user));
    return database;
}

GvcLogDb::Day NamedDay(const std::wstring& name)
{
    GvcLogDb::Day day;
    day.name = name;
    return day;
}

GvcLogDb::User UserNamed(const std::wstring& id)
{
    GvcLogDb::User user;
    user.id = id;
    return user;
}

std::wstring GeneratorPath()
{
    wchar_t self[MAX_PATH] = {};
    GetModuleFileNameW(nullptr, self, MAX_PATH);
    std::wstring path = self;
    return path.substr(0, path.rfind(L'\\') + 1) + L"gvclogdb-gen.exe";
}

}  // namespace ActivityDbTest
