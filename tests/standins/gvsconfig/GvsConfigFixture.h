#pragma once

#include <windows.h>

#include <comdef.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "GvsConfigStandIn.h"

_COM_SMARTPTR_TYPEDEF(IGvsConfig, __uuidof(IGvsConfig));
#ifndef _COM_SMARTPTR_TYPEDEFS_FOR_TESTS
#define _COM_SMARTPTR_TYPEDEFS_FOR_TESTS
_COM_SMARTPTR_TYPEDEF(IUnknown, __uuidof(IUnknown));
_COM_SMARTPTR_TYPEDEF(IDispatch, __uuidof(IDispatch));
_COM_SMARTPTR_TYPEDEF(ITypeInfo, __uuidof(ITypeInfo));
_COM_SMARTPTR_TYPEDEF(IMarshal, __uuidof(IMarshal));
#endif

namespace GvsTests {

constexpr wchar_t kComponent[] = L"GvsConfig";
constexpr wchar_t kStoreKey[] = L"SOFTWARE\\PexloStandins\\GvsConfig\\Store";

// Every test starts from a freshly reset and seeded store (and leaves one behind), in the
// multithreaded apartment that main() enters.
class GvsConfigTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static IGvsConfigPtr CreateStore();

    IGvsConfigPtr store;
};

_variant_t I4Id(long id);
_variant_t Bstr(const std::wstring& text);  // exact units, embedded nulls kept
std::wstring TextOf(const VARIANT& value);  // exact units of a VT_BSTR

// Registry views of HKLM, for checking what the store really wrote.
bool KeyExists(const std::wstring& path);
std::vector<std::wstring> SubkeyNames(const std::wstring& path);
std::wstring ReadText(const std::wstring& path, const wchar_t* name);
// Every value (name and data bytes) under a key, recursively.
struct RawValue {
    std::wstring key;
    std::wstring name;
    std::vector<BYTE> data;
};
std::vector<RawValue> AllValues(const std::wstring& path);

}  // namespace GvsTests
