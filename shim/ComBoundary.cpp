/*
 * Maps the exception being handled to an HRESULT by rethrowing it and matching its type; a
 * _com_error holding a success code gives E_UNEXPECTED.
 */
#include "ComBoundary.h"

#include <comdef.h>

#include <new>

HRESULT HResultFromCaughtException() noexcept
{
    try {
        throw;
    } catch (const _com_error& error) {
        return FAILED(error.Error()) ? error.Error() : E_UNEXPECTED;
    } catch (const std::bad_alloc&) {
        return E_OUTOFMEMORY;
    } catch (...) {
        return E_UNEXPECTED;
    }
}
