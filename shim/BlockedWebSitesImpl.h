#pragma once

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "IGvcLogInfoQueryEngine.h"

// Blocked websites of a period: hits per address within each category, and the categories
// ordered by their total hits.
class CBlockedWebSitesImpl : public CBlockedWebSites {
public:
    LONG GetCategoryCount() override;
    DWORD GetTopCategories(ULONG n, std::vector<CategoryHits>& out) override;
    DWORD GetSitesOfCategory(const char* category, const SiteHitMap** sites) override;

    // One hit. The same address under two categories counts once in each. May throw
    // std::bad_alloc.
    void AddSite(const std::wstring& address, const std::string& category);
    // Builds the list that GetTopCategories hands out: most hits first, and equal totals in
    // ascending byte order of the names.
    void SortCategories();

private:
    std::map<std::string, std::unique_ptr<SiteHitMap>> m_categories;  // byte-wise name order
    std::vector<CategoryHits> m_sorted;
};
