// The failure rules for calls into the configuration store.
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include "StoreStatus.h"

namespace {

// The status counts as failed when any of bits 0 to 16 (mask 0x1FFFF) is set. Higher bits alone do
// not fail it: 0x20000 passes and 0x10000 fails. Any HRESULT other than S_OK fails the call,
// whatever the status is.
TEST(StoreStatus, CallFailsOnAnyErrorOrAnyOfTheLowSeventeenStatusBits)
{
    struct Case {
        HRESULT hr;
        long status;
        bool failed;
    };
    const Case cases[] = {
        {S_OK, 0, false},
        {S_OK, 0x20000, false},    // bit 17 is outside the mask
        {S_OK, 0x7FFE0000, false},
        {S_OK, 1, true},
        {S_OK, 0x10000, true},     // bit 16 is the mask's highest
        {S_OK, -1, true},
        {S_FALSE, 0, true},        // anything but S_OK fails
        {E_FAIL, 0, true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.failed, StoreStatus::CallFailed(c.hr, c.status)) << std::hex << c.hr << " " << c.status;
        // The same rule applies when the status arrives as a VARIANT.
        EXPECT_EQ(c.failed, StoreStatus::CallFailed(c.hr, _variant_t(c.status))) << std::hex << c.hr << " "
                                                                                << c.status;
    }
}

TEST(StoreStatus, VariantStatusIsItsIntegerValue)
{
    // An empty VARIANT reads as 0, which is not a failure.
    EXPECT_EQ(0, StoreStatus::FromVariant(_variant_t()));
    EXPECT_EQ(1, StoreStatus::FromVariant(_variant_t(static_cast<short>(1))));
    EXPECT_EQ(0x20000, StoreStatus::FromVariant(_variant_t(0x20000L)));
    EXPECT_EQ(StoreStatus::kFailureMask, StoreStatus::FromVariant(_variant_t(L"not a number")))
        << "a status that holds no integer is a failed one";
}

TEST(StoreStatus, ReadsFailOnlyOnFailureCodes)
{
    EXPECT_FALSE(StoreStatus::ReadFailed(S_OK));
    // Unlike CallFailed, ReadFailed accepts S_FALSE; only failure HRESULTs count.
    EXPECT_FALSE(StoreStatus::ReadFailed(S_FALSE));
    EXPECT_TRUE(StoreStatus::ReadFailed(E_ACCESSDENIED));
}

}  // namespace
