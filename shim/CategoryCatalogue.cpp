/*
 * Walks the store's answer array. Each row whose first cell is a non-null BSTR becomes a Row, and
 * its second cell, when present, becomes the name id.
 */
#include "CategoryCatalogue.h"

#include <utility>

#include "StoreRows.h"

namespace {

std::optional<UINT> NameIdOf(const VARIANT& cell)
{
    _variant_t number;
    // Goes through VariantChangeType, so a string "12" gives 12. Zero, negative or unconvertible
    // values leave the row without a name id.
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
        // Empty rows and elements that are not rows are skipped, not treated as failure.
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
