/*
 * Gives every GvsConfig test a freshly reset component and a new in-process store object, and
 * provides the helpers the test files share. SetUp resets before creating the store, and TearDown
 * releases the store before resetting again, so each test starts and ends from reset state. The
 * VARIANT builders hand ownership of what they allocate to the returned _variant_t. The registry
 * helpers only open keys for reading and report what the store actually wrote under HKLM.
 */
#include "GvsConfigFixture.h"

#include "common/Registry.h"
#include "common/StandinsReset.h"
#include "common/Unique.h"

namespace GvsTests {

using namespace Standins;

void GvsConfigTest::SetUp()
{
    // Resetting first keeps state left by an earlier failed test out of this one.
    ASSERT_EQ(S_OK, StandinsReset(kComponent));
    store = CreateStore();
    ASSERT_TRUE(store);
}

void GvsConfigTest::TearDown()
{
    // The fixture's object is released first, so the reset runs with no reference from this test
    // still held.
    store = nullptr;
    EXPECT_EQ(S_OK, StandinsReset(kComponent));
}

IGvsConfigPtr GvsConfigTest::CreateStore()
{
    IGvsConfigPtr created;
    const HRESULT hr = created.CreateInstance(__uuidof(GvsConfig), nullptr, CLSCTX_INPROC_SERVER);
    // EXPECT is used rather than ASSERT because gtest's ASSERT macros work only in functions that
    // return void. On failure a null pointer is returned, and SetUp's ASSERT_TRUE stops the test.
    EXPECT_EQ(S_OK, hr);
    return created;
}

_variant_t I4Id(long id)
{
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_I4;
    V_I4(&value) = id;
    // Passing false attaches the VARIANT without copying, so the returned _variant_t owns whatever
    // was put into it and frees it.
    return _variant_t(value, false);
}

_variant_t Bstr(const std::wstring& text)
{
    VARIANT value;
    VariantInit(&value);
    V_VT(&value) = VT_BSTR;
    // The explicit length keeps embedded nulls and the exact unit count.
    V_BSTR(&value) = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
    return _variant_t(value, false);
}

std::wstring TextOf(const VARIANT& value)
{
    if (V_VT(&value) != VT_BSTR || V_BSTR(&value) == nullptr)
        return {};
    // Reading SysStringLen units rather than stopping at a null keeps embedded nulls. A null BSTR
    // and a VARIANT that is not text both give an empty string.
    return std::wstring(V_BSTR(&value), SysStringLen(V_BSTR(&value)));
}

bool KeyExists(const std::wstring& path)
{
    UniqueRegKey key;
    return Registry::Open(path, KEY_READ, key) == ERROR_SUCCESS;
}

std::vector<std::wstring> SubkeyNames(const std::wstring& path)
{
    UniqueRegKey key;
    if (Registry::Open(path, KEY_READ, key) != ERROR_SUCCESS)
        return {};
    return Registry::SubkeyNames(key.get());
}

std::wstring ReadText(const std::wstring& path, const wchar_t* name)
{
    UniqueRegKey key;
    Registry::RawValue raw;
    if (Registry::Open(path, KEY_READ, key) != ERROR_SUCCESS || Registry::Query(key.get(), name, raw) != ERROR_SUCCESS)
        return L"<missing>";
    // Two distinct sentinels tell a missing value apart from one that is present but not text.
    return Registry::AsText(raw).value_or(L"<not text>");
}

std::vector<RawValue> AllValues(const std::wstring& path)
{
    std::vector<RawValue> values;
    UniqueRegKey key;
    if (Registry::Open(path, KEY_READ, key) != ERROR_SUCCESS)
        return values;
    // A key's own values come before those of its subkeys, depth first. A value whose query fails
    // is skipped, and each RawValue keeps the full key path.
    for (const std::wstring& name : Registry::ValueNames(key.get())) {
        Registry::RawValue raw;
        if (Registry::Query(key.get(), name.c_str(), raw) == ERROR_SUCCESS)
            values.push_back({path, name, raw.data});
    }
    for (const std::wstring& sub : Registry::SubkeyNames(key.get()))
        for (RawValue& value : AllValues(path + L"\\" + sub))
            values.push_back(std::move(value));
    return values;
}

}  // namespace GvsTests
