#pragma once

#include <string>
#include <vector>

#include "IGvcLogInfoQueryEngine.h"
#include "UniqueHandle.h"

class CStgStorageDB;
class CStreamData;
class CBlockedWebSitesImpl;

// Every query takes the database mutex (at most 5000 ms), opens the file exclusively, reads
// and closes it again, so it sees what the writers had stored when it took the mutex. One
// thread at a time uses an engine.
class CGvcLogInfoQueryEngineImpl : public IGvcLogInfoQueryEngine {
public:
    CGvcLogInfoQueryEngineImpl(const wchar_t* databasePath, GvcLogInfoSeams seams);
    ~CGvcLogInfoQueryEngineImpl() override = default;

    // Creates or opens the database mutex; false (logged) when neither works.
    bool Init();

    DWORD EnumUsers(std::vector<std::wstring>* users) override;
    DWORD GetLastLoginTime(const wchar_t* user, SYSTEMTIME* login) override;
    DWORD GetFirstLogDate(const wchar_t* user, SYSTEMTIME* first) override;
    DWORD Query_TotalTimeSpent(const wchar_t* user, LONG timeFrame, ULONG* minutes) override;
    DWORD Query_BlockedWebSites(const wchar_t* user, LONG timeFrame, CBlockedWebSites** sites) override;
    DWORD Query_InternetAccessSchedule(const wchar_t* user, LONG timeFrame,
                                       CInternetAccessSchedule** schedule) override;

    const std::wstring& MutexName() const { return m_mutexName; }

    static constexpr DWORD kMutexWaitMs = 5000;
    static constexpr size_t kMaxPathCharacters = 259;

private:
    // The frame of every query: the mutex, the open file, the work, and both given back on
    // every path (the file first, so a writer that gets the mutex finds it closed).
    template <typename Work>
    DWORD Locked(Work&& work);
    HRESULT CreateDBObj(CStgStorageDB** db);

    DWORD GetDayList(CStgStorageDB& db, const wchar_t* user, LONG timeFrame, std::vector<std::wstring>* days);
    DWORD ReadWholeStream(CStgStorageDB& db, const std::wstring& storagePath, const wchar_t* streamName,
                          CStreamData& buffer);
    // The day list of the time frame, and `onDay(storage path, content)` for each day whose
    // stream reads whole.
    template <typename OnDay>
    DWORD ReadDays(CStgStorageDB& db, const wchar_t* user, LONG timeFrame, const wchar_t* streamName, OnDay&& onDay);
    bool ReadLoginRecord(CStgStorageDB& db, const wchar_t* user, SYSTEMTIME (&record)[4]);
    void ReadBlockedSitesOfDay(CStreamData& data, CBlockedWebSitesImpl& sites);
    SYSTEMTIME Now() const;

    Vantor::UniqueKernelHandle m_mutex;
    std::wstring m_path;
    std::wstring m_mutexName;
    GvcLogInfoSeams m_seams;
};
