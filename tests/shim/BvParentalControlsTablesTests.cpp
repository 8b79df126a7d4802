// The object's two fixed tables and its life without a configuration store.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>

#include "BvParentalControls.h"

namespace {

// Made through the class's creator, as the class object makes it; released on scope exit.
class Object {
public:
    // m_raw starts as null, so the destructor releases only a pointer that creation actually set.
    Object() { EXPECT_EQ(S_OK, CBvParentalControls::CreateInstance(nullptr, IID_IBvParentalControls, &m_raw)); }
    ~Object()
    {
        if (m_raw)
            static_cast<IBvParentalControls*>(m_raw)->Release();
    }
    const CBvParentalControls& operator*() const
    {
        // The void pointer holds an IBvParentalControls pointer, so it is cast back to that type
        // before going down to the class. Casting it straight to the class could give the wrong
        // address.
        return *static_cast<CBvParentalControls*>(static_cast<IBvParentalControls*>(m_raw));
    }

private:
    void* m_raw = nullptr;
};

TEST(BvParentalControlsTables, AgeGroupNames)
{
    Object object;
    const std::map<LONG, std::wstring> expected = {{1, L"Under 5"},     {2, L"6-8 Years"},   {3, L"9-12 Years"},
                                                   {4, L"13-15 Years"}, {5, L"16-18 Years"}, {6, L"Custom"}};
    EXPECT_EQ(expected, (*object).AgeGroupNames());
}

TEST(BvParentalControlsTables, IspAffiliateIdsAreTheHundredFortyTwoAscending)
{
    Object object;
    const auto& ids = (*object).IspAffiliateIds();
    ASSERT_EQ(142u, ids.size());
    // greater_equal finds the first pair that is not strictly increasing. A result of end()
    // therefore rules out both duplicates and descents.
    EXPECT_TRUE(std::adjacent_find(ids.begin(), ids.end(), std::greater_equal<LONG>()) == ids.end())
        << "strictly ascending";
    EXPECT_EQ(137, ids.front());
    EXPECT_EQ(1460, ids.back());
    for (LONG member : {137L, 344L, 992L, 1036L, 1261L, 1460L})
        EXPECT_TRUE((*object).IsIspAffiliate(member)) << member;
    // The non-members include 138 and 1461, each next to a member, and a negated member.
    for (LONG other : {0L, 138L, 1000L, 1461L, -137L})
        EXPECT_FALSE((*object).IsIspAffiliate(other)) << other;
}

}  // namespace
