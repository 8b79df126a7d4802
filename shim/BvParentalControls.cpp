/*
 * Builds the scriptable parental-control COM object. The creator and the constructor fill the
 * age-group name table and the ascending affiliate table, and try to get a configuration store.
 * The IUnknown calls are delegated to the controlling unknown. Small helpers report outcomes as
 * properties on the caller's result object. If the store cannot be created, m_store stays null
 * rather than construction failing, so each method has to check it before use.
 */
#include "BvParentalControls.h"

#include <algorithm>
#include <iterator>

#include "Logging.h"
#include "PexloIds.h"

namespace {

constexpr wchar_t kLogFile[] = L"BvParentalControls";

const std::pair<LONG, const wchar_t*> kAgeGroupNames[] = {
    {1, L"Under 5"}, {2, L"6-8 Years"}, {3, L"9-12 Years"}, {4, L"13-15 Years"}, {5, L"16-18 Years"}, {6, L"Custom"},
};

// Must stay in ascending order, because IsIspAffiliate runs std::binary_search over the copy made
// in the constructor.
const LONG kIspAffiliateIds[] = {
    137,  152,  153,  309,  311,  313,  322,  323,  328,  329,  338,  342,  343,  344,  358,  364,  371,  372,
    375,  382,  386,  394,  406,  407,  413,  416,  419,  425,  430,  442,  453,  458,  501,  530,  536,  544,
    565,  571,  584,  585,  594,  614,  621,  625,  630,  636,  647,  654,  666,  674,  679,  681,  682,  686,
    691,  693,  695,  698,  706,  711,  712,  722,  741,  750,  759,  762,  779,  785,  801,  805,  817,  819,
    820,  853,  854,  861,  876,  901,  905,  907,  910,  911,  923,  926,  992,  1036, 1052, 1056, 1057, 1060,
    1065, 1068, 1076, 1091, 1093, 1131, 1132, 1134, 1135, 1139, 1175, 1176, 1178, 1188, 1201, 1206, 1207, 1211,
    1212, 1222, 1231, 1233, 1241, 1251, 1258, 1261, 1331, 1332, 1340, 1343, 1346, 1350, 1378, 1379, 1383, 1384,
    1385, 1388, 1394, 1395, 1407, 1408, 1412, 1417, 1430, 1438, 1442, 1443, 1445, 1450, 1458, 1460,
};

}  // namespace

HRESULT CBvParentalControls::CreateInstance(IUnknown* outer, REFIID riid, void** ppv) noexcept
{
    return CreateComObject<CBvParentalControls>(outer, riid, ppv);
}

CBvParentalControls::CBvParentalControls(IUnknown* outer) : CObjectRoot(outer)
{
    m_shared = CBvParentalControlsShared::Create();
    for (const auto& [id, name] : kAgeGroupNames)
        m_ageGroupNames.emplace(id, name);
    m_ispAffiliateIds.assign(std::begin(kIspAffiliateIds), std::end(kIspAffiliateIds));
    // A failed creation leaves m_store null. Methods then report failure instead of construction
    // failing.
    m_store = _GetGVSConfigInstance();
}

IUnknown* CBvParentalControls::InterfaceFor(REFIID riid) noexcept
{
    // IDispatch is answered by the IBvParentalControls base, and every other IID gets null.
    if (riid == IID_IBvParentalControls || riid == IID_IDispatch)
        return static_cast<IBvParentalControls*>(this);
    if (riid == IID_IBvProtectionCShim)
        return static_cast<IBvProtectionCShim*>(this);
    return nullptr;
}

STDMETHODIMP CBvParentalControls::QueryInterface(REFIID riid, void** ppv)
{
    // Delegating keeps one identity and one reference count whether or not the object is
    // aggregated.
    return ControllingUnknown()->QueryInterface(riid, ppv);
}

STDMETHODIMP_(ULONG) CBvParentalControls::AddRef()
{
    return ControllingUnknown()->AddRef();
}

STDMETHODIMP_(ULONG) CBvParentalControls::Release()
{
    return ControllingUnknown()->Release();
}

bool CBvParentalControls::IsIspAffiliate(LONG affiliateId) const noexcept
{
    return std::binary_search(m_ispAffiliateIds.begin(), m_ispAffiliateIds.end(), affiliateId);
}

IGvsConfigPtr CBvParentalControls::_GetGVSConfigInstance() noexcept
{
    try {
        IGvsConfigPtr store;
        // A failed HRESULT gives an empty pointer, and the catch below turns any exception into an
        // empty pointer too.
        if (FAILED(store.CreateInstance(PexloIds::kClsidGvsConfig, nullptr, CLSCTX_INPROC_SERVER)))
            return IGvsConfigPtr();
        return store;
    } catch (...) {
        VLOG(4, kLogFile, L"CBvParentalControls::_GetGVSConfigInstance",
             L"CBvParentalControls::CBvParentalControls Failed to create GvsConfig object");
        return IGvsConfigPtr();
    }
}

HRESULT CBvParentalControls::_ReportSuccess(const CResultObject& result)
{
    // Always returns S_OK, because the outcome travels only in the result object's properties.
    result.Put(L"successful", _variant_t(true));
    return S_OK;
}

HRESULT CBvParentalControls::_ReportFailure(const CResultObject& result, const wchar_t* message)
{
    result.Put(L"successful", _variant_t(false));
    result.Put(L"errorMessage", _variant_t(message ? message : kDefaultErrorMessage));
    return S_OK;
}

STDMETHODIMP CBvParentalControls::SetCallback(IDispatch* pdispCallback)
{
    // Setting the same pointer again does nothing and returns S_OK.
    if (m_callback.GetInterfacePtr() == pdispCallback)
        return S_OK;
    // Assignment takes the new reference before it lets the old one go; null clears.
    m_callback = pdispCallback;
    return S_OK;
}
