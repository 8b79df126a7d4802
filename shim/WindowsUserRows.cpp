/*
 * Walks the store's outer array one element at a time and hands each element to ReadRow, which
 * appends usable rows to `users` as User copies.
 */
#include "WindowsUserRows.h"

#include "StoreRows.h"

using StoreRows::ElementAt;
using StoreRows::VariantVector;

namespace {

constexpr ULONG kRowColumns = 3;

}  // namespace

CWindowsUserRows::Outcome CWindowsUserRows::Read(const VARIANT& answer, std::vector<User>& users)
{
    LONG lower = 0;
    ULONG count = 0;
    if (V_VT(&answer) != (VT_ARRAY | VT_VARIANT) || !VariantVector(V_ARRAY(&answer), lower, count))
        return Outcome::NotRows;
    for (ULONG offset = 0; offset < count; ++offset) {
        // A row whose elements are not VARIANTs stops the whole read. Users appended from earlier
        // rows stay in the vector.
        if (ReadRow(ElementAt(V_ARRAY(&answer), lower + static_cast<LONG>(offset)), users) ==
            RowOutcome::NotVariants)
            return Outcome::NotVariantRows;
    }
    return Outcome::Read;
}

CWindowsUserRows::RowOutcome CWindowsUserRows::ReadRow(const VARIANT& element, std::vector<User>& users)
{
    // Only a plain array is a row; a reference or a single value holds none.
    if ((V_VT(&element) & ~VT_TYPEMASK) != VT_ARRAY || !V_ARRAY(&element))
        return RowOutcome::Skipped;
    SAFEARRAY* row = V_ARRAY(&element);
    VARTYPE type = VT_EMPTY;
    // A VT_ARRAY|VT_BSTR row passes the first check, fails here, and yields NotVariants.
    if ((V_VT(&element) & VT_TYPEMASK) != VT_VARIANT || FAILED(SafeArrayGetVartype(row, &type)) ||
        type != VT_VARIANT)
        return RowOutcome::NotVariants;
    LONG lower = 0;
    ULONG count = 0;
    // For example, a two-element row is skipped, and any elements past the third are ignored.
    if (!VariantVector(row, lower, count) || count < kRowColumns)
        return RowOutcome::Skipped;
    User user{ElementAt(row, lower), ElementAt(row, lower + 1), ElementAt(row, lower + 2)};
    if (V_VT(&user.id) != VT_BSTR)
        return RowOutcome::Skipped;
    users.push_back(std::move(user));
    return RowOutcome::Taken;
}
