#pragma once

#include <string_view>

// A stand-in that a process must not reach. Knobs and faults live in the registry that every
// process of the prefix shares; a test process that stands for a machine without a component sets
// this variable instead, for itself and for the processes it starts. It holds component names,
// separated by ';' ("GvsConfig;Analytics"); the configuration store and the in-process stand-ins
// built on common/inproc honour it.
namespace Standins {

constexpr wchar_t kAbsentVariable[] = L"PEXLO_STANDINS_ABSENT";

// Whether this process's PEXLO_STANDINS_ABSENT names `component`.
bool AbsentHere(std::wstring_view component);

}  // namespace Standins
