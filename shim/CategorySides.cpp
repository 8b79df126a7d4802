/*
 * Sorts categories into two name-ordered maps, by whether the list names them and whether it lists
 * allowed ones. Finish copies both maps into parallel name and id vectors and appends the
 * all-other-categories entry.
 */
#include "CategorySides.h"

#include <utility>

#include "GvsSettings.h"

namespace {

// The locale comparisons of category identifiers use (the user default, no flags).
constexpr LCID kCompareLocale = LOCALE_USER_DEFAULT;

}  // namespace

CCategorySides::CCategorySides(std::vector<std::wstring> listed, bool listsAllowed)
    : m_listed(std::move(listed)), m_listsAllowed(listsAllowed)
{
}

bool CCategorySides::Lists(const wchar_t* id) const
{
    for (const std::wstring& token : m_listed)
        if (CompareStringW(kCompareLocale, 0, token.c_str(), -1, id, -1) == CSTR_EQUAL)
            return true;
    return false;
}

void CCategorySides::Add(const std::wstring& name, const _variant_t& id)
{
    // Identifiers that are not non-null BSTRs count as unlisted.
    const bool listed = V_VT(&id) == VT_BSTR && V_BSTR(&id) && Lists(V_BSTR(&id));
    // Example: for a blocked list (listsAllowed false), a named identifier gives true == false, so
    // it goes to m_blocked; an unnamed one goes to m_allowed.
    SideMap& side = listed == m_listsAllowed ? m_allowed : m_blocked;
    side[name] = id;
}

void CCategorySides::Finish(const std::wstring& otherCategoriesName, Side& allowed, Side& blocked) const
{
    CopyOut(m_allowed, allowed);
    CopyOut(m_blocked, blocked);
    // Categories outside an allowed list are blocked, outside a blocked list allowed.
    Side& others = m_listsAllowed ? blocked : allowed;
    others.names.emplace_back(otherCategoriesName.c_str());
    others.ids.emplace_back(GvsSettings::kAllOtherCategories);
}

void CCategorySides::CopyOut(const SideMap& side, Side& out)
{
    for (const auto& [name, id] : side) {
        out.names.emplace_back(name.c_str());
        out.ids.push_back(id);
    }
}
