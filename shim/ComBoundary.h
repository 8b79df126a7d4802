#pragma once

#include <windows.h>

// The HRESULT a COM method returns for the exception being handled, so that none crosses the
// interface: a _com_error carries its own, running out of memory gives E_OUTOFMEMORY, anything
// else E_UNEXPECTED. Call only from inside a catch block.
HRESULT HResultFromCaughtException() noexcept;

// Runs body (returning HRESULT) and turns any exception it throws into an HRESULT.
template <typename Body>
HRESULT CallAtComBoundary(Body&& body) noexcept
{
    try {
        return body();
    } catch (...) {
        return HResultFromCaughtException();
    }
}
