#pragma once

#include <windows.h>
#include <unknwn.h>

// What each stand-in built with InprocExports.cpp defines: its one class.
namespace Standins::InprocStandIn {

struct Description {
    CLSID clsid;
    const wchar_t* name;       // the class key's default value
    const wchar_t* component;  // for knobs, state and the journal
    IClassFactory& (*classFactory)();
    // Writes the stand-in's initial state, at registration and after every reset; null for a
    // stand-in without state (it then registers no seeder).
    HRESULT (*seed)();
};

extern const Description kStandIn;

}  // namespace Standins::InprocStandIn
