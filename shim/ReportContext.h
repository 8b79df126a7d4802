#pragma once

#include <windows.h>
#include <comdef.h>

#include <memory>
#include <string>
#include <vector>

#include "IGvcLogInfoQueryEngine.h"

// One security report of one user and time frame, turned from the activity database into the
// texts and arrays of the "NotifySecurityReport" callback. Made on the report's task thread and
// used there only. Each text output receives a BSTR, and each array output a zero-based
// VT_ARRAY | VT_VARIANT, or VT_EMPTY where there is nothing to list.
class CReportContext {
public:
    // Restricted-time events grouped per minute, per day or per month.
    enum GroupKind { kByMinute = 0, kByDay = 1, kByMonth = 2 };
    // Date texts: short date and time, short date, or month (resource picture 20199).
    enum DateKind { kDateAndTime = 0, kShortDate = 1, kMonth = 2 };

    // The addresses of one category that share a prefix, and their hits together.
    struct SiteGroup {
        std::wstring prefix;
        ULONG hits = 0;
    };

    CReportContext(std::wstring user, LONG timeFrameCode);
    ~CReportContext();
    CReportContext(const CReportContext&) = delete;
    CReportContext& operator=(const CReportContext&) = delete;

    // The first and last day of the period as short dates (today and yesterday are one day;
    // "all days" starts at the user's first record when the user is protected).
    bool GetDateRange(_variant_t& start, _variant_t& end, bool isProtected);
    // The user's last login as date and time; false when there is none, and also when the
    // database could not be read (DatabaseUnavailable tells which).
    bool GetLastLoginText(_variant_t& text);
    // Minutes online in the period as resource text 20195 (hours, minutes); no record is 0.
    // False when the database could not be read: that is no period without activity.
    bool GetTotalTimeText(_variant_t& text);
    // The blocked websites per category, most hits first: [name, hits, groups or VT_EMPTY],
    // each group [hits, prefix], at most `sitesPerCategory` groups (and those tied with the last).
    bool GetTopSiteData(ULONG sitesPerCategory, _variant_t& data);
    // The restricted-time events grouped by `kind`, in chronological order: the group's date
    // text and its count, as two parallel arrays.
    bool GetRestrictedAccessData(int kind, _variant_t& texts, _variant_t& counts);
    // Whether a query so far found the database busy (held open elsewhere, or its mutex not
    // free in time) or its mutex unusable: what the report would show is then unknown.
    bool DatabaseUnavailable() const { return m_unavailable; }

    // A local time as text of `kind`; false when that gives no text.
    static bool _FormatDate(const SYSTEMTIME& time, int kind, _variant_t& text);
    // Moves a time by whole days (negative: back).
    static void _AddDays(SYSTEMTIME& time, int days);
    // Groups the addresses of one category (in map order) by common prefix and keeps the n
    // groups with most hits, ties with the n-th included. A null map or n = 0 leaves both
    // outputs as they are.
    static void _GetTopSiteGroups(const SiteHitMap* sites, ULONG n, std::vector<SiteGroup>& groups, ULONG& total);
    // Whether one address begins with the other (exactly, case included); the shorter one then.
    static bool _CommonPrefix(const std::wstring& a, const std::wstring& b, std::wstring& prefix);

private:
    // The engine over the product's "gvclogdb.dat"; null when it cannot be made (tried again
    // on the next call).
    IGvcLogInfoQueryEngine* _GetQueryEngine();
    // `query(engine)`'s result, or why there is no engine; notes a database that is unavailable.
    template <typename Query>
    DWORD Ask(Query&& query);

    std::wstring m_user;
    LONG m_timeFrame;
    std::unique_ptr<IGvcLogInfoQueryEngine> m_engine;
    DWORD m_engineError = ERROR_SUCCESS;  // why the last attempt made no engine
    std::wstring m_databasePath;
    bool m_unavailable = false;
};
