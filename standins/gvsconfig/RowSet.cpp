/*
 * Converts the store's rows into the VARIANT forms that automation callers receive. The shape
 * chosen by ParseShape decides whether rows come back as nested variant arrays, text arrays,
 * shortened rows, an empty array or one joined string. ToVariant builds an outer vector of per-row
 * arrays from RowArray, which fills each element through CellVariant or TextOf. SafeArrayOwner
 * destroys any partly built array on an early return. The out VARIANT gets its type only at the
 * end, so a failure leaves it VT_EMPTY.
 */
#include "RowSet.h"

namespace GvsStandIn {
namespace {

class SafeArrayOwner {
public:
    explicit SafeArrayOwner(SAFEARRAY* array) : m_array(array) {}
    ~SafeArrayOwner()
    {
        if (m_array != nullptr)
            SafeArrayDestroy(m_array);
    }
    SafeArrayOwner(const SafeArrayOwner&) = delete;
    SafeArrayOwner& operator=(const SafeArrayOwner&) = delete;
    SAFEARRAY* get() const { return m_array; }
    SAFEARRAY* release()
    {
        SAFEARRAY* array = m_array;
        m_array = nullptr;
        return array;
    }

private:
    SAFEARRAY* m_array;
};

// Booleans become "-1" or "0", the numeric values of VARIANT_TRUE and VARIANT_FALSE.
std::wstring TextOf(const Cell& cell)
{
    switch (cell.kind) {
    case Cell::Kind::Text: return cell.text;
    case Cell::Kind::Integer: return std::to_wstring(cell.number);
    case Cell::Kind::Boolean: return cell.number != 0 ? L"-1" : L"0";
    }
    return {};
}

// Fills `out` (initialised by the caller) with the cell's VARIANT form.
HRESULT CellVariant(const Cell& cell, VARIANT& out)
{
    switch (cell.kind) {
    case Cell::Kind::Text:
        V_BSTR(&out) = SysAllocStringLen(cell.text.data(), static_cast<UINT>(cell.text.size()));
        if (V_BSTR(&out) == nullptr)
            return E_OUTOFMEMORY;
        // The type is set only after allocation succeeds, so a failed cell stays VT_EMPTY and
        // clearing it does nothing.
        V_VT(&out) = VT_BSTR;
        return S_OK;
    case Cell::Kind::Integer:
        V_VT(&out) = VT_I4;
        V_I4(&out) = cell.number;
        return S_OK;
    case Cell::Kind::Boolean:
        V_VT(&out) = VT_BOOL;
        V_BOOL(&out) = cell.number != 0 ? VARIANT_TRUE : VARIANT_FALSE;
        return S_OK;
    }
    return E_UNEXPECTED;
}

// Clears `value` whether or not the put succeeded, since the array keeps its own copy. Callers
// must not use `value` afterwards.
HRESULT PutVariant(SAFEARRAY* array, LONG index, VARIANT& value)
{
    const HRESULT hr = SafeArrayPutElement(array, &index, &value);  // copies
    VariantClear(&value);
    return hr;
}

// Builds a zero-based vector of the first `cells` cells of `row`. For shortrow, `cells` is below
// row.size(), and it must never exceed it.
HRESULT RowArray(const Row& row, size_t cells, bool asText, VARIANT& out)
{
    SafeArrayOwner array(SafeArrayCreateVector(asText ? VT_BSTR : VT_VARIANT, 0, static_cast<ULONG>(cells)));
    if (array.get() == nullptr)
        return E_OUTOFMEMORY;
    for (size_t i = 0; i < cells; ++i) {
        LONG index = static_cast<LONG>(i);
        HRESULT hr = S_OK;
        if (asText) {
            const std::wstring text = TextOf(row[i]);
            BSTR value = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
            // For a VT_BSTR array the BSTR itself is passed and copied into the array, so the
            // local string is freed either way. SysFreeString accepts null.
            hr = value == nullptr ? E_OUTOFMEMORY : SafeArrayPutElement(array.get(), &index, value);
            SysFreeString(value);
        } else {
            VARIANT cell;
            VariantInit(&cell);
            hr = CellVariant(row[i], cell);
            if (SUCCEEDED(hr))
                hr = PutVariant(array.get(), index, cell);
        }
        if (FAILED(hr))
            return hr;
    }
    V_VT(&out) = VARTYPE((asText ? VT_BSTR : VT_VARIANT) | VT_ARRAY);
    V_ARRAY(&out) = array.release();
    return S_OK;
}

HRESULT JoinedText(const std::vector<Row>& rows, VARIANT* out)
{
    std::wstring text;
    for (const Row& row : rows) {
        if (!text.empty())
            text += L';';
        for (size_t i = 0; i < row.size(); ++i)
            text += (i == 0 ? L"" : L",") + TextOf(row[i]);
    }
    V_BSTR(out) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (V_BSTR(out) == nullptr)
        return E_OUTOFMEMORY;
    V_VT(out) = VT_BSTR;
    return S_OK;
}

}  // namespace

// Comparison is exact and case-sensitive, so "Bstr" or an empty text falls back to Rows.
RowShape RowSet::ParseShape(std::wstring_view text)
{
    if (text == L"empty")
        return RowShape::Empty;
    if (text == L"bstr")
        return RowShape::Bstr;
    if (text == L"shortrow")
        return RowShape::ShortRow;
    if (text == L"bstrrows")
        return RowShape::BstrRows;
    return RowShape::Rows;
}

HRESULT RowSet::ToVariant(const std::vector<Row>& rows, RowShape shape, VARIANT* out)
{
    VariantInit(out);
    if (shape == RowShape::Bstr)
        return JoinedText(rows, out);
    const size_t count = shape == RowShape::Empty ? 0 : rows.size();
    SafeArrayOwner outer(SafeArrayCreateVector(VT_VARIANT, 0, static_cast<ULONG>(count)));
    if (outer.get() == nullptr)
        return E_OUTOFMEMORY;
    for (size_t i = 0; i < count; ++i) {
        const Row& row = rows[i];
        // shortrow drops the last cell, so a 3-cell row yields 2 cells. An empty row stays empty
        // and does not underflow.
        const size_t cells = shape == RowShape::ShortRow && !row.empty() ? row.size() - 1 : row.size();
        VARIANT element;
        VariantInit(&element);
        HRESULT hr = RowArray(row, cells, shape == RowShape::BstrRows, element);
        if (SUCCEEDED(hr))
            hr = PutVariant(outer.get(), static_cast<LONG>(i), element);
        if (FAILED(hr))
            return hr;
    }
    V_VT(out) = VT_ARRAY | VT_VARIANT;
    V_ARRAY(out) = outer.release();
    return S_OK;
}

}  // namespace GvsStandIn
