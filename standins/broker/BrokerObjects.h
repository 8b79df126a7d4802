#pragma once

#include <windows.h>

#include "ElevationBrokerStandIn.h"

// The broker's three objects and its class object. Every call is journaled under
// "ElevationBroker"; knob FailAt (1-3) makes that step fail with FailHr, or with FailStatus (a
// positive status) and a null out; knob CreateHr refuses the broker's creation.
namespace BrokerStandIn {

constexpr wchar_t kComponent[] = L"ElevationBroker";

// {20966775-18A4-4299-B8E3-772C336B52A7}
constexpr CLSID kBrokerClsid = {0x20966775, 0x18A4, 0x4299, {0xB8, 0xE3, 0x77, 0x2C, 0x33, 0x6B, 0x52, 0xA7}};

// Objects alive in this process; the server ends when they reach 0. (The class object is the
// stand-ins' common one, whose server locks hold nothing: no caller of this server locks it.)
LONG LiveCount();
// Signalled each time the count drops to 0.
HANDLE IdleEvent();

IClassFactory* ClassObject();

}  // namespace BrokerStandIn
