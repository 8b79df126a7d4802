// No C++ exception leaves a COM method: what each kind becomes.
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <new>
#include <stdexcept>

#include "ComBoundary.h"

namespace {

TEST(ComBoundary, ExceptionsBecomeTheirHResults)
{
    // A _com_error becomes its own HRESULT unless that code means success, which like any unknown
    // exception becomes E_UNEXPECTED; bad_alloc becomes E_OUTOFMEMORY, and a normal return passes
    // its code through, S_FALSE included.
    EXPECT_EQ(E_ACCESSDENIED, CallAtComBoundary([]() -> HRESULT { throw _com_error(E_ACCESSDENIED); }));
    EXPECT_EQ(E_UNEXPECTED, CallAtComBoundary([]() -> HRESULT { throw _com_error(S_FALSE); }))
        << "an error that carries a success code still fails";
    EXPECT_EQ(E_OUTOFMEMORY, CallAtComBoundary([]() -> HRESULT { throw std::bad_alloc(); }));
    EXPECT_EQ(E_UNEXPECTED, CallAtComBoundary([]() -> HRESULT { throw std::runtime_error("other"); }));
    EXPECT_EQ(E_UNEXPECTED, CallAtComBoundary([]() -> HRESULT { throw 7; }));
    EXPECT_EQ(S_FALSE, CallAtComBoundary([] { return S_FALSE; }));
}

}  // namespace
