#pragma once

#include <windows.h>
#include <comdef.h>

#include <vector>

// The configuration store's list of Windows users (GetWindowsUsers), read defensively.
//
// The store answers a one-dimensional VT_ARRAY|VT_VARIANT whose elements each hold a row, itself
// a VT_ARRAY|VT_VARIANT: [user name, user identifier (BSTR), is-administrator flag]. A row that
// holds no array, has fewer than three elements or a user identifier that is not text is
// skipped: reading it would go out of bounds or take an integer for a string.
class CWindowsUserRows {
public:
    struct User {
        _variant_t name;  // copies of the row's elements, as the store gave them
        _variant_t id;    // always VT_BSTR
        _variant_t isAdmin;
    };

    enum class Outcome {
        Read,            // `users` holds the usable rows (possibly none)
        NotRows,         // the answer is no one-dimensional array of VARIANTs
        NotVariantRows,  // a row is an array whose elements are not VARIANTs
    };

    // Reads the store's answer into `users` (appended). Throws _com_error when an element
    // cannot be copied (out of memory).
    static Outcome Read(const VARIANT& answer, std::vector<User>& users);

private:
    enum class RowOutcome { Taken, Skipped, NotVariants };
    static RowOutcome ReadRow(const VARIANT& element, std::vector<User>& users);
};
