// What Vintaro writes into the configuration store, read with Pexlo's own readers of the same
// settings: the two deliverables agree on every format they share.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <windows.h>
#include <comdef.h>

#include <algorithm>

#include "CalendarText.h"
#include "ComApartmentGuard.h"
#include "GvsSettings.h"
#include "InstalledStore.h"
#include "SetLegacy.h"

using Halden::CGvsControlData;
using Halden::CSetLegacy;
using testing::ElementsAre;

namespace {

class SharedSettings : public ModuleTest::InstalledStore {
protected:
    void SetUp() override
    {
        InstalledStore::SetUp();
        apartment.enter();
    }

    void TearDown() override
    {
        apartment.leave();
        InstalledStore::TearDown();
    }

    static std::wstring TextSetting(const wchar_t* user, long id)
    {
        const _variant_t value = UserSetting(user, id);
        EXPECT_EQ(VT_BSTR, V_VT(&value)) << id;
        return V_VT(&value) == VT_BSTR ? std::wstring(V_BSTR(&value), SysStringLen(V_BSTR(&value))) : L"";
    }

    Halden::ComApartmentGuard apartment;
};

TEST_F(SharedSettings, PexloReadsTheCalendarVintaroWrites)
{
    const CGvsControlData record(LR"({"user":"u","usertimes":{"alltimes":false,"schedule":[)"
                                 LR"({"day":"Mo","start":"0800","end":"1200"},{"day":"Sa","start":"2200","end":"2400"},)"
                                 LR"({"day":"we","start":"1:00 PM","end":"3:30 PM"},{"day":"Su","start":"0","end":"0030"}]}})");
    ASSERT_EQ(S_OK, CSetLegacy::SetCalendar(record));

    std::vector<std::wstring> rows;
    bool allAllowed = true;
    ASSERT_TRUE(CCalendarText::ReadDayRows(TextSetting(L"u", GvsSettings::User::kCalendar.id), rows, allAllowed));
    EXPECT_FALSE(allAllowed);
    std::vector<std::wstring> expected;
    for (const std::wstring& row : record.getSchedule()) {
        std::wstring flags;
        for (const wchar_t slot : row)
            flags += flags.empty() ? std::wstring(1, slot) : std::wstring{L',', slot};
        expected.push_back(flags);
    }
    EXPECT_EQ(expected, rows);

    ASSERT_EQ(S_OK, CSetLegacy::SetCalendar(CGvsControlData(LR"({"user":"u"})")));
    EXPECT_EQ(CCalendarText::AllAllowed(), TextSetting(L"u", GvsSettings::User::kCalendar.id));
}

TEST_F(SharedSettings, PexloReadsTheListsVintaroWrites)
{
    CGvsControlData record(LR"({"user":"u","required":{"age_range":"custom","blocked":["Miscellaneous","Games"]},)"
                           LR"("optional":{"blockpotential":true,"optionalsites":[{"website":"a.example","allowed":false},)"
                           LR"({"website":"b.example","allowed":true},{"website":"c.example","allowed":false}]}})");
    ASSERT_EQ(S_OK, CSetLegacy::SetAllData(record));

    EXPECT_THAT(GvsSettings::SplitList(TextSetting(L"u", GvsSettings::User::kBlockedWebsites.id)),
                ElementsAre(L"a.example", L"c.example"));
    EXPECT_THAT(GvsSettings::SplitList(TextSetting(L"u", GvsSettings::User::kAllowedWebsites.id)),
                ElementsAre(L"b.example"));
    const auto categories = GvsSettings::SplitList(TextSetting(L"u", GvsSettings::User::kCategories.id));
    EXPECT_EQ(18u, categories.size()) << "every category but the one named";
    EXPECT_EQ(categories.end(), std::find(categories.begin(), categories.end(), L"00000000000000000000000000004000"));
    EXPECT_EQ(_variant_t(GvsSettings::kListsAllowedCategories), UserSetting(L"u", GvsSettings::User::kCategoryListMode.id));
    EXPECT_EQ(_variant_t(GvsSettings::kCustomAgeGroup), UserSetting(L"u", GvsSettings::User::kAgeGroup.id));
    const _variant_t filter = UserSetting(L"u", GvsSettings::User::kSearchEngineFilter.id);
    EXPECT_EQ(GvsSettings::User::kSearchEngineFilter.type, V_VT(&filter));
}

}  // namespace
