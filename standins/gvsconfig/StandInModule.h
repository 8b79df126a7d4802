#pragma once

#include <windows.h>

#include <oaidl.h>

#include <string>

namespace GvsStandIn {

// The DLL itself: its handle and path, its pin, and the type information of its embedded
// type library (resource TYPELIB 1).
class StandInModule {
public:
    static void Attach(HMODULE module);
    static std::wstring Path();
    // Keeps the DLL loaded for the rest of the process: COM unloads in-process servers at
    // every apartment exit when they allow it, and this one must stay put.
    static void Pin();
    static HRESULT LoadTypeLibrary(ITypeLib** library);
    // IGvsConfig's type information, loaded once and kept for the process's life.
    static HRESULT InterfaceTypeInfo(ITypeInfo** info);
};

}  // namespace GvsStandIn
