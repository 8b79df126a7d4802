#pragma once

#include <windows.h>
#include <unknwn.h>

// The suite's elevation broker, a local server that creates objects with administrator rights
// for a process that has none. Called through the first slot after IUnknown of each of its
// three objects; each answers an HRESULT-style status, 0 for success.

// The broker itself: gives the object that speaks for one process.
struct IElevationBroker : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetProcessObject(DWORD processId, IUnknown** processObject) = 0;
};

// The object for one process: gives its elevated factory (asked for by IID_IElevatedFactory).
struct IBrokerProcess : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetFactory(REFIID factoryIid, void** factory) = 0;
};

// Creates an instance of a class with elevated rights, in the broker.
struct IElevatedFactory : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateElevated(REFCLSID clsid, REFIID iid, void** object) = 0;
};

namespace ElevationBrokerIds {

// {20966775-18A4-4299-B8E3-772C336B52A7}
constexpr CLSID kClsid = {0x20966775, 0x18A4, 0x4299, {0xB8, 0xE3, 0x77, 0x2C, 0x33, 0x6B, 0x52, 0xA7}};
// {8652BE3F-EB78-463B-8E28-2D2BD58A74F2}
constexpr IID kIidBroker = {0x8652BE3F, 0xEB78, 0x463B, {0x8E, 0x28, 0x2D, 0x2B, 0xD5, 0x8A, 0x74, 0xF2}};
// {55A5222C-119C-4C11-A0FC-197985395FCA}
constexpr IID kIidFactory = {0x55A5222C, 0x119C, 0x4C11, {0xA0, 0xFC, 0x19, 0x79, 0x85, 0x39, 0x5F, 0xCA}};

}  // namespace ElevationBrokerIds
