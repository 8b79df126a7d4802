/*
 * Reads a user's state back through the registered parental-control object's script-facing
 * methods. Each method gets a fresh result object passed as an IDispatch VARIANT, and the
 * properties put on it are turned into plain vectors. Answer makes the call and checks both the
 * HRESULT and ProtectionTest::Successful on the result object, then hands the object back. Texts
 * and the SafeArrays helpers read the lists off it. When the registered object cannot be made,
 * both functions return empty results without calling any method.
 */
#include "PexloReadBack.h"

#include <gtest/gtest.h>

#include <memory>

#include "shim/ProtectionTestSupport.h"
#include "support/SafeArrays.h"

namespace ModuleTest {

namespace {

struct ReleaseBag {
    // Releases the reference Create handed out instead of deleting the object, so unique_ptr can
    // own a COM-style object.
    void operator()(Standins::ResultBag* bag) const { bag->Release(); }
};
using Bag = std::unique_ptr<Standins::ResultBag, ReleaseBag>;

// One method's answer: a fresh result object, handed to `call` as the method's result argument.
template <typename Call>
Bag Answer(const char* method, Call&& call)
{
    Bag bag(Standins::ResultBag::Create());
    LONG result = 77;
    // Only the HRESULT and the result object's success mark are checked; the LONG result argument
    // is not looked at afterwards.
    EXPECT_EQ(S_OK, call(_variant_t(static_cast<IDispatch*>(bag.get())), &result)) << method;
    EXPECT_EQ(VARIANT_TRUE, ProtectionTest::Successful(*bag))
        << method << ": " << testing::PrintToString(ProtectionTest::ErrorMessage(*bag));
    return bag;
}

// A list put on the result object; an empty list arrives as VT_EMPTY.
std::vector<std::wstring> Texts(const Standins::ResultBag& bag, const wchar_t* name)
{
    const _variant_t value = bag.Value(name);
    return V_VT(&value) == VT_EMPTY ? std::vector<std::wstring>() : TestSupport::ReadStringArray(value);
}

}  // namespace

PexloView ReadThroughPexlo(const wchar_t* user, long ageGroup)
{
    PexloView view;
    // A RegisteredObject that tests false means the class could not be created; the view then
    // stays empty.
    const ProtectionTest::RegisteredObject object;
    if (!object)
        return view;
    const _variant_t userId(user);

    Bag groups = Answer("GetAgeGroups", [&](const _variant_t& bag, LONG* result) {
        return object->GetAgeGroups(userId, bag, result);
    });
    const auto ids = TestSupport::ReadVariantArray(groups->Value(L"agegroupID"));
    const auto marks = TestSupport::ReadVariantArray(groups->Value(L"selected"));
    // Pairs ids with marks by index and stops at the shorter list. Only a VT_I2 mark of -1 counts
    // as selected, so a VT_BOOL or a mark of 1 does not.
    for (size_t i = 0; i < ids.size() && i < marks.size(); ++i)
        if (V_VT(&marks[i]) == VT_I2 && V_I2(&marks[i]) == -1)
            view.selectedGroups.push_back(V_I4(&ids[i]));

    Bag categories = Answer("GetSettingForAgeGroup", [&](const _variant_t& bag, LONG* result) {
        // Asks about the requested group, which need not be among the selected ones.
        return object->GetSettingForAgeGroup(userId, _variant_t(ageGroup), bag, result);
    });
    view.allowedNames = Texts(*categories, L"allowedcategoryname");
    view.allowedIds = Texts(*categories, L"allowedcategoryID");
    view.blockedNames = Texts(*categories, L"blockedcategoryname");
    view.blockedIds = Texts(*categories, L"blockedcategoryID");

    Bag details = Answer("GetDetailsOfProtectedUser", [&](const _variant_t& bag, LONG* result) {
        return object->GetDetailsOfProtectedUser(userId, bag, result);
    });
    view.required = Texts(*details, L"required");
    view.optional = Texts(*details, L"optional");
    view.scheduler = Texts(*details, L"scheduler");

    Bag calendar = Answer("GetCalendarSettings", [&](const _variant_t& bag, LONG* result) {
        return object->GetCalendarSettings(userId, bag, result);
    });
    view.calendarAllAllowed = calendar->Value(L"allallowed");
    view.calendarRows = Texts(*calendar, L"slots");
    return view;
}

std::map<std::wstring, short> PexloProtectionMarks()
{
    std::map<std::wstring, short> marks;
    const ProtectionTest::RegisteredObject object;
    if (!object)
        return marks;
    Bag users = Answer("GetUsers", [&](const _variant_t& bag, LONG* result) { return object->GetUsers(bag, result); });
    const auto ids = Texts(*users, L"userID");
    const auto protectedMarks = TestSupport::ReadVariantArray(users->Value(L"isprotected"));
    EXPECT_EQ(ids.size(), protectedMarks.size());
    // Differing list lengths add a failure, and only the common prefix is mapped. A repeated user
    // id overwrites the earlier mark.
    for (size_t i = 0; i < ids.size() && i < protectedMarks.size(); ++i) {
        EXPECT_EQ(VT_I2, V_VT(&protectedMarks[i]));
        marks[ids[i]] = V_I2(&protectedMarks[i]);
    }
    return marks;
}

}  // namespace ModuleTest
