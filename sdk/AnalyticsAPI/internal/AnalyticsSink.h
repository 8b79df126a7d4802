#pragma once

#include <windows.h>
#include <unknwn.h>

namespace Halden::Analytics::internal {

// The suite's analytics receiver, an outside COM class. Send takes an empty text, the
// record's JSON text and another empty text; a result that is not negative means delivered.
// The receiver keeps none of the strings.
struct IAnalyticsSink : public IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Send(BSTR first, BSTR json, BSTR third) = 0;
};

// {E782BE15-9936-4A7F-8DF9-9AB95D229DF1}
inline constexpr CLSID kClsidAnalyticsSink = {
    0xE782BE15, 0x9936, 0x4A7F, {0x8D, 0xF9, 0x9A, 0xB9, 0x5D, 0x22, 0x9D, 0xF1}};
// {AC29BAF7-7EFF-4A82-8B29-76B1A3E27A6D}
inline constexpr IID kIidAnalyticsSink = {
    0xAC29BAF7, 0x7EFF, 0x4A82, {0x8B, 0x29, 0x76, 0xB1, 0xA3, 0xE2, 0x7A, 0x6D}};

}  // namespace Halden::Analytics::internal
