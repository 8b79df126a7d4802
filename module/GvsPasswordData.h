#pragma once

#include <windows.h>
#include <comdef.h>

#include <string>

namespace Halden {

// One parsed password request: set (password, hint), change (old password, new password, hint)
// or verify (password). `valid` is true only when every text the request's form needs was
// found and is non-empty.
struct CGvsPasswordData {
    std::wstring password;  // the password, or the new one of a change
    std::wstring hint;
    std::wstring oldPassword;  // the current password of a change
    bool valid = false;

    // Fresh copies for the store's BSTR parameters; running out of memory throws
    // _com_error(E_OUTOFMEMORY).
    _bstr_t getPasswordBstr() const;
    _bstr_t getHintBstr() const;
    _bstr_t getOldPasswordBstr() const;
};

}  // namespace Halden
