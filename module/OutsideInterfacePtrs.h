#pragma once

#include <windows.h>
#include <comdef.h>
#include <oaidl.h>

#include "OutsideInterfaces.h"

// Owners of the COM interfaces the module holds. comdef.h declares its standard smart pointers
// only for compilers with a native __uuidof, so they are declared here.
_COM_SMARTPTR_TYPEDEF(IDispatch, __uuidof(IDispatch));
_COM_SMARTPTR_TYPEDEF(ITypeInfo, __uuidof(ITypeInfo));
_COM_SMARTPTR_TYPEDEF(IBvParentalControls, __uuidof(IBvParentalControls));
_COM_SMARTPTR_TYPEDEF(IGvsConfig, __uuidof(IGvsConfig));

namespace Halden {

// The parental-control object's registered class, BvParentalControls.
constexpr CLSID kClsidBvParentalControls = {
    0xDE20B4BE, 0xBD58, 0x4304, {0xBA, 0x1B, 0xC9, 0x05, 0x0C, 0xDF, 0x4B, 0x0C}};
// The suite's configuration store, GvsConfig.
constexpr CLSID kClsidGvsConfig = {0x94807D76, 0x62F1, 0x4C85, {0xB7, 0x94, 0xD0, 0xB2, 0x9E, 0x29, 0xDA, 0xAE}};

}  // namespace Halden
