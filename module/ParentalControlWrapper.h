#pragma once

#include <windows.h>

#include "OutsideInterfacePtrs.h"

namespace Halden {

// The parental-control object, created in the caller's apartment and asked through its
// dispatch interface's vtable. The methods answer through the result object passed in; tests
// and other hosts substitute a wrapper of their own.
class ParentalControlWrapper {
public:
    ParentalControlWrapper() = default;
    virtual ~ParentalControlWrapper() = default;
    ParentalControlWrapper(const ParentalControlWrapper&) = delete;
    ParentalControlWrapper& operator=(const ParentalControlWrapper&) = delete;

    // Creates the registered class; the HRESULT as COM gives it.
    virtual HRESULT CreateInstance();
    // Called only after CreateInstance succeeded.
    virtual HRESULT GetConfigurationStatus(VARIANT dispatch, LONG* result);
    virtual HRESULT GetUsers(VARIANT dispatch, LONG* result);

protected:
    IBvParentalControlsPtr parentalControls;
};

}  // namespace Halden
