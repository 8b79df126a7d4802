#include "CategoryCatalogue.h"

#include <utility>

#include "GvsSettings.h"
#include "StoreRows.h"

namespace {

// The locale comparisons of category identifiers use (the user default, no flags).
constexpr LCID kCompareLocale = LOCALE_USER_DEFAULT;

std::optional<UINT> NameIdOf(const VARIANT& cell)
{
    _variant_t number;
    if (FAILED(VariantChangeType(&number, const_cast<VARIANT*>(&cell), 0, VT_I4)) || V_I4(&number) <= 0)
        return std::nullopt;
    return static_cast<UINT>(V_I4(&number));
}

}  // namespace

bool CCategoryCatalogue::Read(const VARIANT& answer, std::vector<Row>& rows)
{
    LONG lower = 0;
    ULONG count = 0;
    if (V_VT(&answer) != (VT_ARRAY | VT_VARIANT) || !StoreRows::VariantVector(V_ARRAY(&answer), lower, count))
        return false;
    for (ULONG offset = 0; offset < count; ++offset) {
        const _variant_t element = StoreRows::ElementAt(V_ARRAY(&answer), lower + static_cast<LONG>(offset));
        SAFEARRAY* row = nullptr;
        LONG rowLower = 0;
        ULONG cells = 0;
        if (!StoreRows::RowOf(element, row, rowLower, cells) || cells == 0)
            continue;
        Row read{StoreRows::ElementAt(row, rowLower), std::nullopt};
        if (V_VT(&read.id) != VT_BSTR || !V_BSTR(&read.id))
            continue;
        if (cells > 1)
            read.nameId = NameIdOf(StoreRows::ElementAt(row, rowLower + 1));
        rows.push_back(std::move(read));
    }
    return true;
}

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
    const bool listed = V_VT(&id) == VT_BSTR && V_BSTR(&id) && Lists(V_BSTR(&id));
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
