#pragma once

#include <windows.h>

namespace GvsStandIn {

// What regsvr32 does: the class under HKLM\Software\Classes\CLSID (InprocServer32 = this
// DLL, ThreadingModel Both), the embedded type library (which gives IGvsConfig the
// automation marshaler {00020424-0000-0000-C000-000000000046}), the seeder for resets, and
// the seeds. Unregistering removes the class, the type library and the seeder; the store's
// state stays.
class Registration {
public:
    static HRESULT Register();
    static HRESULT Unregister();
};

}  // namespace GvsStandIn
