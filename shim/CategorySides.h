#pragma once

#include <windows.h>
#include <comdef.h>

#include <map>
#include <string>
#include <vector>

// The allowed and blocked sides of a category list, as the age-group page lists them.
//
// A category goes to the allowed side when the list names it and lists allowed categories, or
// when the list does not name it and lists blocked ones; otherwise to the blocked side. Each
// side is ordered by display name (UTF-16 code units) and holds one entry per name: a later
// category of the same name replaces the identifier. The pseudo-category that stands for all
// other categories comes last on the side a category outside the list goes to.
class CCategorySides {
public:
    CCategorySides(std::vector<std::wstring> listed, bool listsAllowed);

    // Whether the list names the identifier (a case-sensitive comparison in the user's locale).
    bool Lists(const wchar_t* id) const;
    void Add(const std::wstring& name, const _variant_t& id);

    struct Side {
        std::vector<_variant_t> names;  // VT_BSTR
        std::vector<_variant_t> ids;
    };
    // Both sides in name order, the pseudo-category (shown as `otherCategoriesName`) last on
    // its side.
    void Finish(const std::wstring& otherCategoriesName, Side& allowed, Side& blocked) const;

private:
    // Ordered by UTF-16 code units, which is how std::wstring compares on Windows.
    using SideMap = std::map<std::wstring, _variant_t>;
    static void CopyOut(const SideMap& side, Side& out);

    std::vector<std::wstring> m_listed;
    bool m_listsAllowed;
    SideMap m_allowed, m_blocked;
};
