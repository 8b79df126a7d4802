#pragma once

#include <windows.h>
#include <comdef.h>

#include <string>
#include <vector>

// The VARIANT arguments of the reporting methods as the types they need. References are
// resolved first; a value that does not convert is refused, so a method fails with its message
// instead of misreading it.
namespace MethodArguments {

// Whether the text holds U+0000 within its length. The store and the lists take texts as C
// strings: a NUL inside would cut one there, and the rest would name someone or something else.
bool HoldsNul(const wchar_t* text, size_t length);

// A user identifier: converted to text. Nothing (VT_EMPTY, VT_NULL), an object, an array and
// a text that is empty or holds a NUL after the conversion are no user.
bool UserId(const VARIANT& argument, _bstr_t& userId);

// An age group: converted to a 32-bit integer.
bool AgeGroup(const VARIANT& argument, long& ageGroup);

// A list of texts: a one-dimensional array of VARIANTs that each hold text. VT_EMPTY, the form
// an empty list takes on a result object, is the empty list. An array whose index range would end
// past the largest LONG is refused.
bool TextList(const VARIANT& argument, std::vector<std::wstring>& texts);

// A list of category identifiers, read as a TextList; an identifier holding a NUL is refused.
bool CategoryIds(const VARIANT& argument, std::vector<std::wstring>& ids);

// A flag: converted to VT_BOOL. Objects and arrays are refused.
bool Flag(const VARIANT& argument, bool& flag);

// Website addresses: a list as TextList takes it, whose elements each convert to a text that
// is not empty and holds no white space (stored in a list, a blank would make two sites of it)
// and no NUL.
bool WebsiteAddresses(const VARIANT& argument, std::vector<std::wstring>& addresses);

// Flags, parallel to another list: a list whose elements each convert to VT_BOOL.
bool Flags(const VARIANT& argument, std::vector<bool>& flags);

}  // namespace MethodArguments
