#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "IGvcLogInfoQueryEngine.h"

// Blocked websites of a period: hits per address within each category, and the categories
// ordered by their total hits.
class CBlockedWebSitesImpl : public CBlockedWebSites {
public:
    LONG GetCategoryCount() override;
    DWORD GetTopCategories(ULONG n, std::vector<CategoryHits>& out) override;
    DWORD GetSitesOfCategory(const char* category, const SiteHitMap** sites) override;

    // One hit. The same address under two categories counts once in each. Texts are copied
    // only when they are new. May throw std::bad_alloc.
    void AddSite(std::wstring_view address, std::string_view category);
    // Builds the list that GetTopCategories hands out: most hits first, and equal totals in
    // ascending byte order of the names.
    void SortCategories();

private:
    std::map<std::string, std::unique_ptr<SiteHitMap>, std::less<>> m_categories;  // byte-wise name order
    std::vector<CategoryHits> m_sorted;
};
