// Pexlo against the configuration store installed in the prefix: the object creates its store
// through the registered class, and Pexlo's declaration of the store's interface lines up with
// the installed store slot by slot (callers bind by vtable position).
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <string>
#include <vector>

#include "GvsConfig.h"
#include "Pexlo.h"
#include "PexloIds.h"
#include "ResultBag.h"
#include "StaThread.h"
#include "common/Counters.h"
#include "common/StandinsReset.h"
#include "support/SafeArrays.h"

using Standins::ResultBag;
using Standins::StaThread;

namespace {

constexpr wchar_t kStoreComponent[] = L"GvsConfig";

class InstalledStore : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(S_OK, StandinsReset(kStoreComponent)); }
    void TearDown() override { StandinsReset(kStoreComponent); }
};

// Pexlo is created only on worker apartments here, so that leaving them can unload it.
TEST_F(InstalledStore, ObjectCreatedByItsClassCreatesItsStore)
{
    const Standins::Counters counters(kStoreComponent);
    const DWORD before = counters.Read(L"Instances");
    ASSERT_EQ(S_OK, StaThread::Run([&] {
        IBvParentalControls* object = nullptr;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_BvParentalControls, nullptr, CLSCTX_INPROC_SERVER,
                                         IID_IBvParentalControls, reinterpret_cast<void**>(&object)));
        EXPECT_EQ(before + 1, counters.Read(L"Instances")) << "one store per object, made by its constructor";
        object->Release();
    }));
}

// Leaving an apartment unloads in-process servers that allow it; Pexlo comes back cleanly each
// time it is loaded again.
TEST_F(InstalledStore, ServerSurvivesUnloadAndReloadBetweenApartments)
{
    for (int round = 0; round < 3; ++round) {
        ASSERT_EQ(S_OK, StaThread::Run([&] {
            IBvParentalControls* object = nullptr;
            ASSERT_EQ(S_OK, CoCreateInstance(CLSID_BvParentalControls, nullptr, CLSCTX_INPROC_SERVER,
                                             IID_IBvParentalControls, reinterpret_cast<void**>(&object)));
            ResultBag* bag = ResultBag::Create();
            LONG result = 0;
            EXPECT_EQ(S_OK, object->GetHint(_variant_t(static_cast<IDispatch*>(bag)), &result));
            EXPECT_TRUE(bag->Has(L"successful"));
            object->Release();
            bag->Release();
        })) << "round " << round;
        EXPECT_EQ(nullptr, GetModuleHandleW(L"Pexlo.dll")) << "round " << round << ": unloaded with its apartment";
    }
}

TEST_F(InstalledStore, InterfaceSlotsLineUpWithTheInstalledStore)
{
    IGvsConfig* store = nullptr;
    ASSERT_EQ(S_OK, CoCreateInstance(PexloIds::kClsidGvsConfig, nullptr, CLSCTX_INPROC_SERVER, IID_IGvsConfig,
                                     reinterpret_cast<void**>(&store)));

    _variant_t status, value;
    EXPECT_EQ(S_OK, store->GetSetting(_variant_t(337L), &status, &value));  // slot 7
    EXPECT_EQ(0, static_cast<long>(status));

    _variant_t rows;
    ASSERT_EQ(S_OK, store->GetWindowsUsers(&rows));  // slot 9
    std::vector<std::wstring> names;
    for (const _variant_t& row : TestSupport::ReadVariantArray(rows))
        names.push_back(TestSupport::ReadStringArray(row).at(0));
    EXPECT_EQ((std::vector<std::wstring>{L"alice", L"bob", L"carol"}), names);

    EXPECT_EQ(E_NOTIMPL, store->Reserved10());  // slot 10
    LONG known = -5;
    EXPECT_EQ(S_OK, store->IsUserKnown(_bstr_t(L"nobody"), &known));  // slot 16
    EXPECT_EQ(0, known);
    EXPECT_EQ(E_NOTIMPL, store->Reserved23());  // slot 23
    SHORT needed = 0;
    EXPECT_EQ(S_OK, store->GetSetupNeeded(&needed));  // slot 22
    EXPECT_NE(0, needed) << "no password is set after a reset";

    _variant_t catalogue;
    ASSERT_EQ(S_OK, store->GetCategoryCatalogue(&catalogue));  // slot 25
    EXPECT_EQ(19u, TestSupport::ReadVariantArray(catalogue).size());
    SHORT passwordSet = -5;
    EXPECT_EQ(S_OK, store->IsAdminPasswordSet(&passwordSet));  // slot 29, the last
    EXPECT_EQ(0, passwordSet);
    store->Release();
}

}  // namespace
