// The type library in Pexlo.dll, read back through ITypeLib/ITypeInfo: its nine type
// descriptions, the dispatch IDs and parameters of the scriptable interface, the member ids of
// the protection-centre interface and the records' layouts.
#include <gtest/gtest.h>

#include <windows.h>
#include <oleauto.h>

#include <string>
#include <vector>

#include "Pexlo.h"
#include "PexloDll.h"

namespace {

// Takes ownership of the BSTR and frees it; SysStringLen keeps its full length, and null gives an
// empty string.
std::wstring Text(BSTR text)
{
    std::wstring copy = text ? std::wstring(text, SysStringLen(text)) : std::wstring();
    SysFreeString(text);
    return copy;
}

// Owns a type attribute block.
class TypeAttr {
public:
    // Frees the block through the same ITypeInfo, which it does not reference-count, so the info
    // must outlive it; the fixture keeps every info until TearDown.
    explicit TypeAttr(ITypeInfo* info) : m_info(info) { EXPECT_EQ(S_OK, info->GetTypeAttr(&m_attr)); }
    ~TypeAttr() { m_info->ReleaseTypeAttr(m_attr); }
    const TYPEATTR* operator->() const { return m_attr; }

private:
    ITypeInfo* m_info;
    TYPEATTR* m_attr = nullptr;
};

class TypeLibrary : public ::testing::Test {
protected:
    // Loaded once for the suite from the DLL's own path; REGKIND_NONE reads it without registering
    // anything.
    static void SetUpTestSuite() { ASSERT_EQ(S_OK, LoadTypeLibEx(PexloDll::Path().c_str(), REGKIND_NONE, &library)); }
    static void TearDownTestSuite()
    {
        if (library)
            library->Release();
        library = nullptr;
    }

    // Every info fetched is kept for release in TearDown, so callers never release what they are
    // given.
    ITypeInfo* Info(UINT index)
    {
        ITypeInfo* info = nullptr;
        EXPECT_EQ(S_OK, library->GetTypeInfo(index, &info));
        m_infos.push_back(info);
        return info;
    }
    // Scans by index and returns a second reference to the match, both kept in m_infos; returns
    // nullptr after recording a failure, so callers assert on the result.
    ITypeInfo* Info(const wchar_t* name)
    {
        for (UINT i = 0; i < library->GetTypeInfoCount(); ++i)
            if (Name(Info(i)) == name)
                return Info(i);
        ADD_FAILURE() << "no type description named " << std::string(name, name + wcslen(name));
        return nullptr;
    }
    // MEMBERID_NIL asks for the type's own name, a member id for that member's name.
    static std::wstring Name(ITypeInfo* info, MEMBERID member = MEMBERID_NIL)
    {
        BSTR name = nullptr;
        info->GetDocumentation(member, &name, nullptr, nullptr, nullptr);
        return Text(name);
    }
    // The type's help string, empty when it has none, as the protection-centre interface shows.
    static std::wstring HelpString(ITypeInfo* info)
    {
        BSTR help = nullptr;
        info->GetDocumentation(MEMBERID_NIL, nullptr, &help, nullptr, nullptr);
        return Text(help);
    }
    ITypeInfo* Referenced(ITypeInfo* info, HREFTYPE reference)
    {
        ITypeInfo* target = nullptr;
        EXPECT_EQ(S_OK, info->GetRefTypeInfo(reference, &target));
        m_infos.push_back(target);
        return target;
    }
    // A parameter or field type as text: VT numbers, "*" for pointers, names for user types.
    std::wstring TypeText(ITypeInfo* info, const TYPEDESC& type)
    {
        if (type.vt == VT_PTR)
            return TypeText(info, *type.lptdesc) + L"*";
        if (type.vt == VT_USERDEFINED)
            return Name(Referenced(info, type.hreftype));
        return L"vt" + std::to_wstring(type.vt);
    }

    // Releases only this test's infos; the library lives until the suite ends.
    void TearDown() override
    {
        for (ITypeInfo* info : m_infos)
            if (info)
                info->Release();
    }

    // Shared by every test in the suite; null before SetUpTestSuite and after TearDownTestSuite.
    static ITypeLib* library;

private:
    std::vector<ITypeInfo*> m_infos;
};

ITypeLib* TypeLibrary::library = nullptr;

TEST_F(TypeLibrary, DescribesItselfAndItsNineTypes)
{
    TLIBATTR* attributes = nullptr;
    ASSERT_EQ(S_OK, library->GetLibAttr(&attributes));
    EXPECT_EQ(LIBID_BvPexloLib, attributes->guid);
    EXPECT_EQ(1033u, attributes->lcid);
    // Built for 64-bit, which the 8-byte pointer offsets checked below rely on.
    EXPECT_EQ(SYS_WIN64, attributes->syskind);
    EXPECT_EQ(1, attributes->wMajorVerNum);
    EXPECT_EQ(0, attributes->wMinorVerNum);
    library->ReleaseTLibAttr(attributes);
    BSTR name = nullptr, help = nullptr;
    // Index -1 asks for the library's own name and help string.
    ASSERT_EQ(S_OK, library->GetDocumentation(-1, &name, &help, nullptr, nullptr));
    EXPECT_EQ(L"BvPexloLib", Text(name));
    EXPECT_EQ(L"BvPexlo 1.0 Type Library", Text(help));

    struct Expected {
        const wchar_t* name;
        TYPEKIND kind;
    };
    // In the library's own order: index i must hold types[i].
    const Expected types[] = {
        {L"BvParentalControls", TKIND_COCLASS},
        {L"IBvParentalControls", TKIND_DISPATCH},
        {L"IBvProtectionCShim", TKIND_INTERFACE},
        {L"tagPROT_PROBLEM_DESCRIPTION", TKIND_RECORD},
        {L"BvLinkType", TKIND_ALIAS},
        {L"__MIDL___MIDL_itf_Pexlo_0001_0064_0001", TKIND_ENUM},
        {L"tagPROT_TYPE_DESCRIPTION", TKIND_RECORD},
        {L"tagPROT_ALERT_PROPS", TKIND_RECORD},
        {L"tagPROT_ACTION_DESCRIPTION", TKIND_RECORD},
    };
    ASSERT_EQ(9u, library->GetTypeInfoCount());
    for (UINT i = 0; i < 9; ++i) {
        ITypeInfo* info = Info(i);
        EXPECT_EQ(types[i].name, Name(info)) << "type " << i;
        // TypeAttr is a temporary here, so each attribute block is released at the end of its
        // statement.
        EXPECT_EQ(types[i].kind, TypeAttr(info)->typekind) << "type " << i;
    }
}

TEST_F(TypeLibrary, CoclassIsCreatableWithTheDualInterfaceAsDefault)
{
    ITypeInfo* coclass = Info(L"BvParentalControls");
    ASSERT_NE(nullptr, coclass);
    EXPECT_EQ(L"BvParentalControls Class", HelpString(coclass));
    TypeAttr attributes(coclass);
    EXPECT_EQ(CLSID_BvParentalControls, attributes->guid);
    EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FCANCREATE);
    // Exactly two interfaces: the dispatch one flagged default, and the protection-centre one with
    // no flags.
    ASSERT_EQ(2, attributes->cImplTypes);
    const std::pair<const wchar_t*, INT> implemented[] = {{L"IBvParentalControls", IMPLTYPEFLAG_FDEFAULT},
                                                          {L"IBvProtectionCShim", 0}};
    for (UINT i = 0; i < 2; ++i) {
        HREFTYPE reference = 0;
        INT flags = -1;
        ASSERT_EQ(S_OK, coclass->GetRefTypeOfImplType(i, &reference));
        // The flags are compared whole, so the default interface must carry IMPLTYPEFLAG_FDEFAULT
        // and nothing else.
        ASSERT_EQ(S_OK, coclass->GetImplTypeFlags(i, &flags));
        EXPECT_EQ(implemented[i].first, Name(Referenced(coclass, reference)));
        EXPECT_EQ(implemented[i].second, flags);
    }
}

TEST_F(TypeLibrary, ScriptableInterfaceHasItsTwentyFiveMethodsAfterIDispatch)
{
    ITypeInfo* dispatch = Info(L"IBvParentalControls");
    ASSERT_NE(nullptr, dispatch);
    EXPECT_EQ(L"IBvParentalControls Interface", HelpString(dispatch));
    {
        TypeAttr attributes(dispatch);
        EXPECT_EQ(IID_IBvParentalControls, attributes->guid);
        const WORD flags = TYPEFLAG_FDUAL | TYPEFLAG_FNONEXTENSIBLE | TYPEFLAG_FDISPATCHABLE;
        // Only these three flags are compared; other bits may also be set.
        EXPECT_EQ(flags, attributes->wTypeFlags & flags);
    }
    // The vtable half of the dual interface.
    HREFTYPE reference = 0;
    // Index -1 on a dual interface's dispatch description yields its vtable description.
    ASSERT_EQ(S_OK, dispatch->GetRefTypeOfImplType(static_cast<UINT>(-1), &reference));
    ITypeInfo* vtable = Referenced(dispatch, reference);
    TypeAttr attributes(vtable);
    EXPECT_EQ(TKIND_INTERFACE, attributes->typekind);
    EXPECT_TRUE(attributes->wTypeFlags & TYPEFLAG_FOLEAUTOMATION);
    // cFuncs counts only the interface's own methods, not those it inherits from IDispatch.
    ASSERT_EQ(25, attributes->cFuncs);
    ASSERT_EQ(S_OK, vtable->GetRefTypeOfImplType(0, &reference));
    EXPECT_EQ(L"IDispatch", Name(Referenced(vtable, reference)));

    const std::wstring V = L"vt12", B = L"vt8", R = L"vt3*";  // VARIANT, BSTR, long* (out, retval)
    struct Method {
        const wchar_t* name;
        std::vector<std::pair<std::wstring, std::wstring>> params;
    };
    // In vtable order: methods[i] must describe function i.
    const Method methods[] = {
        {L"SetCallback", {{L"pdispCallback", L"vt9"}}},
        {L"SetAdminPassword", {{L"bstrNewPassword", B}, {L"bstrNewHint", B}, {L"vtDisp", V}, {L"plResult", R}}},
        {L"ChangeAdminPassword",
         {{L"bstrCurrPassword", B}, {L"bstrNewHint", B}, {L"bstrNewPassword", B}, {L"vtDisp", V}, {L"plResult", R}}},
        {L"GetHint", {{L"vtDisp", V}, {L"plResult", R}}},
        {L"AuthenticateAdministrator", {{L"bstrPassword", B}, {L"vtDisp", V}, {L"plResult", R}}},
        {L"GetConfigurationStatus", {{L"vtDisp", V}, {L"plResult", R}}},
        {L"GetUsers", {{L"vtDisp", V}, {L"plResult", R}}},
        {L"UnProtectUser", {{L"vbstrUserID", V}, {L"vtDisp", V}, {L"plResult", R}}},
        {L"GetDetailsOfProtectedUser", {{L"vbstrUserID", V}, {L"vtDisp", V}, {L"plResult", R}}},
        {L"GetAgeGroups", {{L"vbstrUserID", V}, {L"vtDisp", V}, {L"plResult", R}}},
        {L"GetSettingForAgeGroup", {{L"vbstrUserID", V}, {L"vlAgegroupID", V}, {L"vtDisp", V}, {L"plResult", R}}},
        {L"SetAgeGroup",
         {{L"vbstrUserID", V}, {L"vlAgegroupID", V}, {L"vAllowedCat", V}, {L"vBlockedCat", V}, {L"vtDisp", V},
          {L"plResult", R}}},
        {L"GetOptionalSettings", {{L"vbstrUserID", V}, {L"vtDisp", V}, {L"plResult", R}}},
        {L"ValidateWebsite", {{L"vbstrUserID", V}, {L"bstrWebsite", B}, {L"vtDisp", V}, {L"plResult", R}}},
        {L"SetOptionalSettings",
         {{L"vbstrUserID", V}, {L"vbUseSearchEngineFilters", V}, {L"vWebsiteAddress", V}, {L"vWebsiteAllowed", V},
          {L"vtDisp", V}, {L"plResult", R}}},
        {L"GetCalendarSettings", {{L"vbstrUserID", V}, {L"vtDisp", V}, {L"plResult", R}}},
        {L"SetCalendarSettings",
         {{L"vbstrUserID", V}, {L"vbAllAllowed", V}, {L"vbstrSlots", V}, {L"vtDisp", V}, {L"plResult", R}}},
        {L"GetIsWindowsGuest", {{L"vtDisp", V}, {L"plResult", R}}},
        {L"IsTimeZoneOutOfSync", {{L"vtDisp", V}, {L"plResult", R}}},
        {L"UpdateTimeZoneSetting", {{L"vtDisp", V}, {L"plResult", R}}},
        {L"GetReportTimeFrameList", {{L"vtDisp", V}, {L"plResult", R}}},
        {L"GetReport", {{L"vbstrUserID", V}, {L"vlTimeFrameID", V}, {L"vtDisp", V}, {L"plResult", R}}},
        {L"LaunchGVCSettingsPage", {{L"vtDisp", V}, {L"plResult", R}}},
        {L"GetViewReportLink", {{L"vtDisp", V}, {L"plResult", R}}},
        {L"IsEOLBannerVisible", {{L"vtDisp", V}, {L"plResult", R}}},
    };
    for (UINT i = 0; i < 25; ++i) {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(S_OK, vtable->GetFuncDesc(i, &function));
        const Method& expected = methods[i];
        const std::string label(expected.name, expected.name + wcslen(expected.name));
        // Dispatch ids run 1 to 25 in declaration order: SetCallback is 1, IsEOLBannerVisible 25.
        EXPECT_EQ(static_cast<MEMBERID>(i + 1), function->memid) << label;
        // IDispatch fills vtable slots 0 to 6, so method i sits at slot 7 + i: with 8-byte
        // pointers SetCallback is at byte 56 and IsEOLBannerVisible at 248.
        EXPECT_EQ((7 + i) * sizeof(void*), static_cast<size_t>(function->oVft)) << label;
        EXPECT_EQ(VT_HRESULT, function->elemdescFunc.tdesc.vt) << label;
        ASSERT_EQ(expected.params.size(), static_cast<size_t>(function->cParams)) << label;
        // GetNames returns the method's name first, then one name per parameter, hence cParams + 1
        // slots.
        std::vector<BSTR> names(function->cParams + 1);
        UINT count = 0;
        ASSERT_EQ(S_OK, vtable->GetNames(function->memid, names.data(), static_cast<UINT>(names.size()), &count));
        EXPECT_EQ(expected.name, Text(names[0]));
        for (SHORT p = 0; p < function->cParams; ++p) {
            const ELEMDESC& param = function->lprgelemdescParam[p];
            EXPECT_EQ(expected.params[p].first, Text(names[p + 1])) << label;
            EXPECT_EQ(expected.params[p].second, TypeText(vtable, param.tdesc)) << label;
            const USHORT retval = PARAMFLAG_FOUT | PARAMFLAG_FRETVAL;
            // Only the in, out and retval bits are compared: every parameter is in only, except
            // the trailing long*, which is out and retval.
            const USHORT flags = param.paramdesc.wParamFlags & (PARAMFLAG_FIN | retval);
            EXPECT_EQ(expected.params[p].second == R ? retval : PARAMFLAG_FIN, flags) << label << " parameter " << p;
        }
        vtable->ReleaseFuncDesc(function);
    }
}

TEST_F(TypeLibrary, ProtectionCentreInterfaceKeepsItsMemberIds)
{
    ITypeInfo* shim = Info(L"IBvProtectionCShim");
    ASSERT_NE(nullptr, shim);
    EXPECT_EQ(L"", HelpString(shim));
    TypeAttr attributes(shim);
    EXPECT_EQ(IID_IBvProtectionCShim, attributes->guid);
    ASSERT_EQ(5, attributes->cFuncs);
    HREFTYPE reference = 0;
    ASSERT_EQ(S_OK, shim->GetRefTypeOfImplType(0, &reference));
    EXPECT_EQ(L"IUnknown", Name(Referenced(shim, reference)));

    const std::wstring S = L"vt31", U = L"vt19";  // LPWSTR, unsigned long
    struct Method {
        const wchar_t* name;
        std::vector<std::pair<std::wstring, USHORT>> params;  // type, direction
    };
    const Method methods[] = {
        {L"TakeAction", {{S, PARAMFLAG_FIN}, {U, PARAMFLAG_FIN}, {U, PARAMFLAG_FIN}}},
        {L"GetProblemDescription",
         {{S, PARAMFLAG_FIN}, {U, PARAMFLAG_FIN}, {L"tagPROT_PROBLEM_DESCRIPTION*", PARAMFLAG_FOUT}}},
        {L"GetProtectionTypeDescription", {{S, PARAMFLAG_FIN}, {L"tagPROT_TYPE_DESCRIPTION*", PARAMFLAG_FOUT}}},
        {L"GetAlertNotificationDescription",
         {{S, PARAMFLAG_FIN}, {U, PARAMFLAG_FIN}, {L"tagPROT_ALERT_PROPS*", PARAMFLAG_FOUT}}},
        {L"IsConfigured", {{S, PARAMFLAG_FIN}, {L"vt3*", PARAMFLAG_FOUT}}},
    };
    for (UINT i = 0; i < 5; ++i) {
        FUNCDESC* function = nullptr;
        ASSERT_EQ(S_OK, shim->GetFuncDesc(i, &function));
        // Member ids run on from 0x60010000 in declaration order, so TakeAction has 0x60010000 and
        // IsConfigured 0x60010004.
        EXPECT_EQ(static_cast<MEMBERID>(0x60010000 + i), function->memid);
        // Derived from IUnknown alone, which takes three slots, so TakeAction sits at slot 3, byte
        // 24 with 8-byte pointers.
        EXPECT_EQ((3 + i) * sizeof(void*), static_cast<size_t>(function->oVft));
        EXPECT_EQ(methods[i].name, Name(shim, function->memid));
        ASSERT_EQ(methods[i].params.size(), static_cast<size_t>(function->cParams));
        for (SHORT p = 0; p < function->cParams; ++p) {
            const ELEMDESC& param = function->lprgelemdescParam[p];
            EXPECT_EQ(methods[i].params[p].first, TypeText(shim, param.tdesc));
            // Only direction is compared: the record pointers are out, the strings and numbers in.
            EXPECT_EQ(methods[i].params[p].second,
                      param.paramdesc.wParamFlags & (PARAMFLAG_FIN | PARAMFLAG_FOUT));
        }
        shim->ReleaseFuncDesc(function);
    }
}

TEST_F(TypeLibrary, RecordsHaveTheirFieldsAtFixedOffsets)
{
    // VT_LPWSTR, VT_UI4 and VT_I4 as TypeText prints them, and the alias name it prints for link
    // fields.
    const std::wstring S = L"vt31", U = L"vt19", L_ = L"vt3", Link = L"BvLinkType";
    struct Field {
        const wchar_t* name;
        std::wstring type;
        ULONG offset;
    };
    struct Record {
        const wchar_t* name;
        ULONG size;
        std::vector<Field> fields;
    };
    // Offsets follow 8-byte alignment: in tagPROT_PROBLEM_DESCRIPTION three pointers fill bytes 0
    // to 23, two four-byte fields take 24 and 28, the link type takes 32, and four bytes of
    // padding put the last pointer at 40, ending at 48.
    const Record records[] = {
        {L"tagPROT_PROBLEM_DESCRIPTION",
         48,
         {{L"pwszTitleLeftText", S, 0},
          {L"pwszTitleRightText", S, 8},
          {L"pwszDescription", S, 16},
          {L"dwAppearenceAffinity", U, 24},
          {L"bHasBeenIgnored", L_, 28},
          {L"TitleLinkType", Link, 32},
          {L"pwszTitleLink", S, 40}}},
        {L"tagPROT_TYPE_DESCRIPTION",
         72,
         {{L"pwszName", S, 0},
          {L"pwszStatus", S, 8},
          {L"pwszDescription", S, 16},
          {L"dwPriority", U, 24},
          {L"pwszProductPageID", S, 32},
          {L"ProductPageIDLinkType", Link, 40},
          {L"pwszHelpTopic", S, 48},
          {L"HelpTopicLinkType", Link, 56},
          {L"pwszHelpTopicLink", S, 64}}},
        {L"tagPROT_ALERT_PROPS",
         48,
         {{L"pwszID", S, 0},
          {L"pwszTitle", S, 8},
          {L"pwszDescription", S, 16},
          {L"dwDefaultActionIdx", U, 24},
          {L"dwActionNum", U, 28},
          {L"pActionDesp", L"tagPROT_ACTION_DESCRIPTION*", 32},
          {L"dwAffinity", U, 40}}},
        {L"tagPROT_ACTION_DESCRIPTION", 16, {{L"pwszDescription", S, 0}, {L"dwActionID", U, 8}}},
    };
    // Likewise dwPriority at 24 is followed by padding up to the pointer at 32, and the 12 bytes
    // of tagPROT_ACTION_DESCRIPTION round up to 16.
    for (const Record& record : records) {
        ITypeInfo* info = Info(record.name);
        ASSERT_NE(nullptr, info);
        const std::string label(record.name, record.name + wcslen(record.name));
        TypeAttr attributes(info);
        EXPECT_EQ(record.size, attributes->cbSizeInstance) << label;
        EXPECT_EQ(8, attributes->cbAlignment) << label;
        // The field count must match before the loop indexes record.fields by position.
        ASSERT_EQ(record.fields.size(), static_cast<size_t>(attributes->cVars)) << label;
        for (WORD v = 0; v < attributes->cVars; ++v) {
            VARDESC* field = nullptr;
            ASSERT_EQ(S_OK, info->GetVarDesc(v, &field));
            EXPECT_EQ(record.fields[v].name, Name(info, field->memid)) << label;
            EXPECT_EQ(record.fields[v].type, TypeText(info, field->elemdescVar.tdesc)) << label;
            EXPECT_EQ(VAR_PERINSTANCE, field->varkind) << label;
            EXPECT_EQ(record.fields[v].offset, field->oInst) << label;
            info->ReleaseVarDesc(field);
        }
    }
}

TEST_F(TypeLibrary, LinkTypeIsAnAliasOfTheEnumWithoutFour)
{
    ITypeInfo* alias = Info(L"BvLinkType");
    ASSERT_NE(nullptr, alias);
    TypeAttr attributes(alias);
    // The alias resolves to the unnamed enumeration through a user-defined reference, which
    // TypeText prints by name.
    EXPECT_EQ(L"__MIDL___MIDL_itf_Pexlo_0001_0064_0001", TypeText(alias, attributes->tdescAlias));

    ITypeInfo* enumeration = Info(L"__MIDL___MIDL_itf_Pexlo_0001_0064_0001");
    ASSERT_NE(nullptr, enumeration);
    // Nine constants, 0 to 9 with 4 absent.
    const std::pair<const wchar_t*, LONG> constants[] = {
        {L"LINK_TYPE_NOT_A_LINK", 0}, {L"LINK_TYPE_INTERNAL", 1}, {L"LINK_TYPE_APP", 2},
        {L"LINK_TYPE_BROWSER", 3},    {L"LINK_TYPE_CMD", 5},      {L"LINK_TYPE_HELP", 6},
        {L"LINK_TYPE_MENU", 7},       {L"LINK_TYPE_INPLACE", 8},  {L"LINK_TYPE_WEBCONTENT", 9},
    };
    TypeAttr enumAttributes(enumeration);
    ASSERT_EQ(9, enumAttributes->cVars);
    for (WORD v = 0; v < 9; ++v) {
        VARDESC* constant = nullptr;
        ASSERT_EQ(S_OK, enumeration->GetVarDesc(v, &constant));
        EXPECT_EQ(constants[v].first, Name(enumeration, constant->memid));
        EXPECT_EQ(VAR_CONST, constant->varkind);
        // Each constant's value is read as a four-byte integer from its variant.
        EXPECT_EQ(constants[v].second, V_I4(constant->lpvarValue));
        enumeration->ReleaseVarDesc(constant);
    }
}

}  // namespace
