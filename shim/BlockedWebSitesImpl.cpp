/*
 * Counts blocked-site hits per address within a map per category, and ranks the categories by
 * their total hits. AddSite only fills the maps. SortCategories must run after the last AddSite,
 * because it rebuilds the ranked list that GetTopCategories copies from, and nothing else updates
 * that list. GetSitesOfCategory hands out a pointer into a map the object owns.
 */
#include "BlockedWebSitesImpl.h"

#include <algorithm>

LONG CBlockedWebSitesImpl::GetCategoryCount()
{
    return static_cast<LONG>(m_categories.size());
}

DWORD CBlockedWebSitesImpl::GetTopCategories(ULONG n, std::vector<CategoryHits>& out)
{
    out.clear();
    // An n larger than the ranked list copies all of it, and an n of 0 gives an empty list.
    const size_t count = std::min<size_t>(n, m_sorted.size());
    out.assign(m_sorted.begin(), m_sorted.begin() + count);
    return ERROR_SUCCESS;
}

DWORD CBlockedWebSitesImpl::GetSitesOfCategory(const char* category, const SiteHitMap** sites)
{
    if (!category || !sites)
        return ERROR_INVALID_PARAMETER;
    const auto found = m_categories.find(std::string_view(category));
    if (found == m_categories.end())
        return ERROR_FILE_NOT_FOUND;
    *sites = found->second.get();
    return ERROR_SUCCESS;
}

void CBlockedWebSitesImpl::AddSite(std::wstring_view address, std::string_view category)
{
    auto found = m_categories.find(category);
    if (found == m_categories.end())
        found = m_categories.emplace(std::string(category), std::make_unique<SiteHitMap>()).first;
    SiteHitMap& sites = *found->second;
    const auto site = sites.find(address);
    if (site != sites.end())
        ++site->second;
    else
        sites.emplace(std::wstring(address), 1);
}

void CBlockedWebSitesImpl::SortCategories()
{
    m_sorted.clear();
    m_sorted.reserve(m_categories.size());
    for (const auto& [name, sites] : m_categories) {
        ULONG total = 0;
        for (const auto& site : *sites)
            total += site.second;
        m_sorted.push_back({name, total});
    }
    // The map gave ascending names; a stable sort keeps them for equal totals, however many.
    std::stable_sort(m_sorted.begin(), m_sorted.end(),
                     [](const CategoryHits& a, const CategoryHits& b) { return a.hits > b.hits; });
}
