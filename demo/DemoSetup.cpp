// Prepares the stand-ins for the demo's script session the way an earlier settings session of
// the suite would have left them: the configuration store, the bus library and the analytics
// sink start afresh, and the users named on the command line are marked protected in the store.
// (Pexlo marks a user protected itself when the user's age group or optional settings are first
// written, as the session does for carol.)
#include <windows.h>
#include <comdef.h>

#include <cstdio>

#include "BvParentalControls.h"
#include "PexloIds.h"
#include "common/StandinsReset.h"

int wmain(int argc, wchar_t** argv)
{
    if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)))
        return 3;
    int failures = 0;
    for (const wchar_t* component : {L"GvsConfig", L"Ferrolink", L"Analytics"}) {
        if (FAILED(StandinsReset(component))) {
            wprintf(L"  resetting the %ls stand-in failed\n", component);
            ++failures;
        }
    }
    {
        IGvsConfigPtr store;
        if (FAILED(store.CreateInstance(PexloIds::kClsidGvsConfig, nullptr, CLSCTX_INPROC_SERVER))) {
            wprintf(L"  the configuration store cannot be created\n");
            ++failures;
        }
        for (int i = 1; store && i < argc; ++i) {
            long status = 1;
            const HRESULT hr = store->SetUserProtected(_bstr_t(argv[i]), -1, &status);
            wprintf(L"  user %ls marked protected in the configuration store: hr 0x%08lx, status %ld\n", argv[i],
                    static_cast<unsigned long>(hr), status);
            failures += FAILED(hr) || status != 0;
        }
    }
    CoUninitialize();
    return failures == 0 ? 0 : 1;
}
