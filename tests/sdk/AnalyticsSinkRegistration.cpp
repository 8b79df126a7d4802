/*
 * Saves the analytics sink's COM class registration from the 64-bit view of HKEY_LOCAL_MACHINE,
 * removes it, and puts it back. The constructor reads the InprocServer32 default value and
 * ThreadingModel, then deletes the whole class key. The destructor recreates the server key and
 * writes those values back, but only when a default value was read. SinkRegistered reports only
 * whether the server key can be opened, so it tracks the same key the guard removes and restores.
 */
#include "AnalyticsSinkRegistration.h"

#include "UniqueHandle.h"

namespace SdkTest {

namespace {

constexpr wchar_t kClassKey[] = L"Software\\Classes\\CLSID\\{E782BE15-9936-4A7F-8DF9-9AB95D229DF1}";
constexpr wchar_t kServerKey[] =
    L"Software\\Classes\\CLSID\\{E782BE15-9936-4A7F-8DF9-9AB95D229DF1}\\InprocServer32";

bool ReadText(HKEY key, const wchar_t* name, std::wstring& text)
{
    wchar_t buffer[1024] = {};
    // The byte size leaves room for one terminator, and the buffer starts zeroed, so the text
    // always ends even when the stored value has no terminator of its own.
    DWORD size = sizeof(buffer) - sizeof(wchar_t);
    DWORD type = 0;
    // Values of any type other than REG_SZ or REG_EXPAND_SZ are refused, and the caller's string
    // is then left unchanged.
    if (RegQueryValueExW(key, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS ||
        (type != REG_SZ && type != REG_EXPAND_SZ))
        return false;
    text = buffer;
    return true;
}

void WriteText(HKEY key, const wchar_t* name, const std::wstring& text)
{
    // The size counts the terminating null, so the value is stored with its terminator; a failed
    // write is not reported.
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()),
                   static_cast<DWORD>((text.size() + 1) * sizeof(wchar_t)));
}

}  // namespace

SinkRegistrationRemoved::SinkRegistrationRemoved()
{
    Vantor::UniqueRegKey server;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServerKey, 0, KEY_READ | KEY_WOW64_64KEY, server.put()) == ERROR_SUCCESS) {
        m_had = ReadText(server.get(), nullptr, m_server);
        ReadText(server.get(), L"ThreadingModel", m_threadingModel);
    }
    // The class key is deleted whether or not the reads succeeded, so any sink registration is
    // gone for the guard's lifetime.
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey);
}

SinkRegistrationRemoved::~SinkRegistrationRemoved()
{
    // With no default value read there is nothing to restore, and the class key stays deleted
    // after the test.
    if (!m_had)
        return;
    Vantor::UniqueRegKey server;
    // RegCreateKeyExW also recreates the intermediate class key. Only the two values read in the
    // constructor are written back, not any other values under the class key.
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kServerKey, 0, nullptr, 0, KEY_WRITE | KEY_WOW64_64KEY, nullptr,
                        server.put(), nullptr) != ERROR_SUCCESS)
        return;
    WriteText(server.get(), nullptr, m_server);
    // An empty ThreadingModel, whether it was absent or unreadable, is not written.
    if (!m_threadingModel.empty())
        WriteText(server.get(), L"ThreadingModel", m_threadingModel);
}

bool SinkRegistered()
{
    Vantor::UniqueRegKey server;
    return RegOpenKeyExW(HKEY_LOCAL_MACHINE, kServerKey, 0, KEY_READ | KEY_WOW64_64KEY, server.put()) ==
           ERROR_SUCCESS;
}

}  // namespace SdkTest
