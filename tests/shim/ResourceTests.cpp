// The resources registration and the loader rely on: the two registry scripts, the type library
// and the manifest, all in US English.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "PexloDll.h"

namespace {

std::string ResourceText(HMODULE module, const wchar_t* type, WORD id)
{
    // Only the US English resource is looked up; a resource in another language reads as
    // "<missing>", which the checks below then report.
    HRSRC found = FindResourceExW(module, type, MAKEINTRESOURCEW(id), MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US));
    if (!found)
        return "<missing>";
    const char* data = static_cast<const char*>(LockResource(LoadResource(module, found)));
    // Returns the raw bytes at the resource's exact size, with nothing added and no terminator
    // relied on.
    return std::string(data, SizeofResource(module, found));
}

TEST(PexloResources, RegistryScriptsTypeLibraryAndManifestAreInUsEnglish)
{
    const HMODULE module = PexloDll::Get().Module();
    const std::string appIdScript = ResourceText(module, L"REGISTRY", 101);
    EXPECT_NE(std::string::npos, appIdScript.find("NoRemove AppID")) << appIdScript;
    const std::string classScript = ResourceText(module, L"REGISTRY", 201);
    EXPECT_NE(std::string::npos, classScript.find("ForceRemove {DE20B4BE-BD58-4304-BA1B-C9050CDF4B0C}"))
        << classScript;
    EXPECT_NE(std::string::npos, classScript.find("InprocServer32 = s '%MODULE%'")) << classScript;
    // A type library resource begins with the four bytes "MSFT", so only its header is compared.
    EXPECT_EQ(0, ResourceText(module, L"TYPELIB", 1).compare(0, 4, "MSFT")) << "a type library";

    // Type 24 is RT_MANIFEST. Checking id 1 below confirms that this module's manifest sits only
    // under id 2.
    const std::string manifest = ResourceText(module, MAKEINTRESOURCEW(24), 2);
    EXPECT_NE(std::string::npos, manifest.find("level=\"asInvoker\"")) << manifest;
    EXPECT_NE(std::string::npos, manifest.find("uiAccess=\"false\"")) << manifest;
    EXPECT_EQ(nullptr, FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)))
        << "the manifest is the only one, under id 2";
}

}  // namespace
