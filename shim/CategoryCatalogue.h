#pragma once

#include <windows.h>
#include <comdef.h>

#include <optional>
#include <string>
#include <vector>

// The store's catalogue of content categories (GetCategoryCatalogue), read defensively: a
// one-dimensional VT_ARRAY|VT_VARIANT of rows [category identifier (BSTR), string id (VT_I4) of
// the display name], in catalogue order.
class CCategoryCatalogue {
public:
    struct Row {
        _variant_t id;                // VT_BSTR, as the store gave it
        std::optional<UINT> nameId;   // none when the row names no string
    };

    // Appends the usable rows; false when the answer is no array of rows. A row that is no
    // array of VARIANTs, or whose identifier is not text, is skipped. Throws _com_error when an
    // element cannot be copied.
    static bool Read(const VARIANT& answer, std::vector<Row>& rows);
};
