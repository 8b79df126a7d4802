#pragma once

#include <windows.h>

// The settings manager that answers "SETTINGS_MANAGER_*" and "SettingsManager.*.Request"
// messages on this process's bus. It has a handle of its own on the bus library's table and
// answers every request once, through a reply, on its own delivery thread. Non-volatile
// properties persist under HKLM\SOFTWARE\PexloStandins\SettingsManager\Properties, so every
// process of the prefix sees them; volatile ones live in this process's memory.
//
// Knobs (SettingsManager\Knobs): Notify (default 1), RemoveMissingStatus (default 0),
// SecretNames (names separated by ';', default "Core.ParentalControls.SetAdminPassword"),
// whose values are never broadcast. Faults (SettingsManager\Faults, value named enc(property)
// or "*"): noanswer, delay:<ms>, statusfalse, statusnotbool, namecase, badjson, novalue.

// Loads the bus library (the given path; by default Ferrolink.dll beside the executable, else
// in the framework's "Install Dir") and starts answering. S_FALSE when already started.
HRESULT SmStart(const wchar_t* busLibraryPath = nullptr);

// Stops answering and lets go of the bus library. Harmless when not started.
void SmStop();
