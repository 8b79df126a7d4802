#include "GvsPasswordData.h"

namespace Halden {

namespace {

// Keeps every character, an embedded NUL included, which _bstr_t's own constructors would cut.
_bstr_t CopyToBstr(const std::wstring& text)
{
    BSTR copy = ::SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    if (copy == nullptr)
        _com_issue_error(E_OUTOFMEMORY);
    return _bstr_t(copy, false);
}

}  // namespace

_bstr_t CGvsPasswordData::getPasswordBstr() const
{
    return CopyToBstr(password);
}

_bstr_t CGvsPasswordData::getHintBstr() const
{
    return CopyToBstr(hint);
}

_bstr_t CGvsPasswordData::getOldPasswordBstr() const
{
    return CopyToBstr(oldPassword);
}

}  // namespace Halden
