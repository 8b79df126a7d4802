#include "AnalyticsAPI/internal/LegacyTransport.h"

#include <comdef.h>

#include <string>

#include "AnalyticsAPI/internal/AnalyticsSink.h"
#include "AnalyticsAPI/internal/ComApartmentScope.h"
#include "AnalyticsAPI/internal/JSONFormatter.h"

namespace Halden::Analytics::internal {

namespace {

using AnalyticsSinkPtr = _com_ptr_t<_com_IIID<IAnalyticsSink, &kIidAnalyticsSink>>;

// Creates the sink as the suite expects it (any context, no outer object); empty on failure.
AnalyticsSinkPtr CreateSink(const CLSID& sinkClass)
{
    IAnalyticsSink* raw = nullptr;
    AnalyticsSinkPtr sink;
    if (SUCCEEDED(CoCreateInstance(sinkClass, nullptr, CLSCTX_ALL, kIidAnalyticsSink, reinterpret_cast<void**>(&raw))))
        sink.Attach(raw);
    return sink;
}

}  // namespace

CLegacyTransport::CLegacyTransport(const CLSID& sinkClass)
    : CBaseTransport(L"Legacy", 1),
      m_sinkClass(IsEqualCLSID(sinkClass, CLSID{}) ? kClsidAnalyticsSink : sinkClass),
      m_formatter(std::make_unique<CJSONFormatter>())
{
}

CLegacyTransport::~CLegacyTransport() = default;

bool CLegacyTransport::IsAvailable()
{
    const CComApartmentScope apartment;
    // Released before the apartment is left.
    return CreateSink(m_sinkClass) != nullptr;
}

bool CLegacyTransport::Send(const Dimensions& dimensions)
{
    try {
        return Deliver(dimensions);
    }
    catch (const _com_error&) {
        // A string the sink's arguments could not be allocated for: not delivered.
        return false;
    }
}

bool CLegacyTransport::Deliver(const Dimensions& dimensions)
{
    // Declared first, so the sink is released before the apartment is left.
    const CComApartmentScope apartment;
    const AnalyticsSinkPtr sink = CreateSink(m_sinkClass);
    if (sink == nullptr)
        return false;

    std::wstring json;
    if (!m_formatter->Format(dimensions, json))
        return false;

    _bstr_t first(L"");
    _bstr_t text(json.c_str());
    _bstr_t third(L"");
    return SUCCEEDED(sink->Send(first.GetBSTR(), text.GetBSTR(), third.GetBSTR()));
}

void CLegacyTransport::Disconnect()
{
}

}  // namespace Halden::Analytics::internal
