#pragma once

#include <windows.h>
#include <comdef.h>
#include <oaidl.h>

// comdef.h declares its standard smart pointers only for compilers with a native __uuidof, so
// the ones Pexlo uses are declared here.
_COM_SMARTPTR_TYPEDEF(IUnknown, __uuidof(IUnknown));
_COM_SMARTPTR_TYPEDEF(IDispatch, __uuidof(IDispatch));
_COM_SMARTPTR_TYPEDEF(ITypeInfo, __uuidof(ITypeInfo));
_COM_SMARTPTR_TYPEDEF(ITypeLib, __uuidof(ITypeLib));
