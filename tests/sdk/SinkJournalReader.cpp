#include "SinkJournalReader.h"

#include <shlobj.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

namespace SdkTest {

namespace {

constexpr wchar_t kComponentKey[] = L"SOFTWARE\\PexloStandins\\Analytics";

std::wstring JournalPath()
{
    std::wstring folder = L"C:\\ProgramData";
    PWSTR known = nullptr;
    if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_ProgramData, 0, nullptr, &known)))
        folder = known;
    CoTaskMemFree(known);
    return folder + L"\\PexloStandins\\journal\\Analytics.jsonl";
}

}  // namespace

void SinkJournalReader::Reset()
{
    DeleteFileW(JournalPath().c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (std::wstring(kComponentKey) + L"\\Knobs").c_str());
}

std::vector<std::shared_ptr<Halden::JSONParser>> SinkJournalReader::Records(const wchar_t* op)
{
    std::vector<std::shared_ptr<Halden::JSONParser>> records;
    std::ifstream file(JournalPath().c_str(), std::ios::binary);
    for (std::string line; std::getline(file, line);) {
        // The journal is plain ASCII; its escapes carry every other unit.
        auto record = std::make_shared<Halden::JSONParser>();
        if (!record->parse(std::wstring(line.begin(), line.end())))
            continue;
        std::wstring recordOp;
        if (record->getString(L"op", recordOp) && recordOp == op)
            records.push_back(record);
    }
    return records;
}

void SinkJournalReader::SetKnob(const wchar_t* name, const std::wstring& value)
{
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, (std::wstring(kComponentKey) + L"\\Knobs").c_str(), name, REG_SZ,
                    value.c_str(), static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t)));
}

std::wstring SinkJournalReader::Text(Halden::JSONParser& record, const wchar_t* key)
{
    std::wstring text = L"<missing>";
    record.getString(key, text);
    return text;
}

long long SinkJournalReader::Number(Halden::JSONParser& record, const wchar_t* key)
{
    int64_t number = -999;
    record.getInt64(key, number);
    return number;
}

bool SinkJournalReader::Flag(Halden::JSONParser& record, const wchar_t* key)
{
    bool flag = false;
    EXPECT_TRUE(record.getBool(key, flag)) << "no flag " << ::testing::PrintToString(std::wstring(key));
    return flag;
}

}  // namespace SdkTest
