#pragma once

#include <windows.h>
#include <unknwn.h>

#include "ClassFactory.h"
#include "CriticalSection.h"

class CRegistryScript;

// The server's module object: counts what keeps the library loaded (live objects, references to
// the class object held outside, LockServer calls), makes and keeps the class object, and runs
// the registry scripts and the type library registration.
class CPexloModule {
public:
    CPexloModule() noexcept;
    virtual ~CPexloModule();
    CPexloModule(const CPexloModule&) = delete;
    CPexloModule& operator=(const CPexloModule&) = delete;

    // Return the new count.
    virtual LONG Lock() noexcept;
    virtual LONG Unlock() noexcept;
    virtual LONG GetLockCount() const noexcept;
    // Replacements every registry script run receives.
    virtual HRESULT AddCommonRGSReplacements(CRegistryScript& script) const noexcept;

    // False when the module could not initialise at load; it is then unusable.
    bool IsInitialized() const noexcept { return !m_initFailed; }

    HRESULT GetClassObject(REFCLSID clsid, REFIID riid, void** ppv) noexcept;
    HRESULT CanUnloadNow() const noexcept;
    HRESULT RegisterServer() noexcept;
    HRESULT UnregisterServer() noexcept;

private:
    // One creatable class: how to make its objects, its registry script and, once made, its
    // class object (one reference owned here).
    struct ObjectMapEntry {
        const CLSID* clsid;
        CClassFactory::Creator creator;
        UINT registryScript;
        IClassFactory* classObject;
    };

    ObjectMapEntry* FindEntry(REFCLSID clsid) noexcept;
    HRESULT EnsureClassObject(ObjectMapEntry& entry) noexcept;
    HRESULT UpdateRegistryFromResource(UINT id, bool doRegister) const noexcept;
    static HRESULT RemoveClassKey(REFCLSID clsid) noexcept;
    HRESULT RegisterServerSteps();
    HRESULT UnregisterServerSteps();

    volatile LONG m_lockCount = 0;
    CCriticalSection m_classObjectLock;
    bool m_initFailed;
    ObjectMapEntry m_objectMap[1];
};

// The one module object of the library.
CPexloModule& PexloModule() noexcept;

// One lock on the module for as long as this lives: the library is not unloaded meanwhile
// (DllCanUnloadNow answers S_FALSE).
class CModuleLock {
public:
    CModuleLock() noexcept { PexloModule().Lock(); }
    ~CModuleLock() { PexloModule().Unlock(); }
    CModuleLock(const CModuleLock&) = delete;
    CModuleLock& operator=(const CModuleLock&) = delete;
};
