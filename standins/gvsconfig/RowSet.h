#pragma once

#include <windows.h>

#include <oleauto.h>

#include <string>
#include <string_view>
#include <vector>

namespace GvsStandIn {

// One cell of a row that the store hands out.
struct Cell {
    enum class Kind { Text, Integer, Boolean };
    Kind kind = Kind::Text;
    std::wstring text;
    long number = 0;  // Integer; Boolean: non-zero is true

    static Cell Text(std::wstring value) { return {Kind::Text, std::move(value), 0}; }
    static Cell Integer(long value) { return {Kind::Integer, {}, value}; }
    static Cell Boolean(bool value) { return {Kind::Boolean, {}, value ? 1 : 0}; }
};
using Row = std::vector<Cell>;

// How rows are handed out, chosen by the UsersShape / CatalogueShape knobs so that callers'
// handling of odd answers can be tested:
//   rows      zero-based VT_ARRAY|VT_VARIANT of rows, each a zero-based VT_ARRAY|VT_VARIANT
//             (text VT_BSTR, integers VT_I4, flags VT_BOOL);
//   empty     the outer array with no rows;
//   bstr      one VT_BSTR instead of an array ("cell,cell;cell,cell");
//   shortrow  as rows, each row without its last cell;
//   bstrrows  as rows, each row a VT_ARRAY|VT_BSTR of its cells' texts.
// Any other text (or none) means rows.
enum class RowShape { Rows, Empty, Bstr, ShortRow, BstrRows };

class RowSet {
public:
    static RowShape ParseShape(std::wstring_view text);
    // `out` is an out VARIANT: initialised, never cleared.
    static HRESULT ToVariant(const std::vector<Row>& rows, RowShape shape, VARIANT* out);
};

}  // namespace GvsStandIn
