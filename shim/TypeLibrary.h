#pragma once

#include <windows.h>
#include <oleauto.h>

#include <string>

// Loads the type library embedded in the server's file (resource TYPELIB 1); when that fails,
// from the file of the same name with the extension ".tlb". `loadedFrom` receives the path used.
HRESULT LoadServerTypeLib(HMODULE module, ITypeLib** library, std::wstring& loadedFrom);

// Registers the server's type library under the path it was loaded from; the help folder is
// the server's folder.
HRESULT RegisterServerTypeLib(HMODULE module);

// Removes the registration of the server's type library (its LIBID and version).
HRESULT UnregisterServerTypeLib(HMODULE module);
