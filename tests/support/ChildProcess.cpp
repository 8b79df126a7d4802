#include "support/ChildProcess.h"

#include "UniqueHandle.h"

#include <atomic>
#include <cwchar>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace TestSupport {
namespace {

using Handle = Vantor::UniqueHandle<HANDLE, Vantor::KernelHandleTraits>;

// Output a process writes after it exited, or that a process it started writes into the pipe it
// inherited, is waited for this long and no longer: Wine's explorer.exe, started by a child's
// first window, keeps the pipe open for good.
constexpr DWORD kDrainAfterExitMs = 2000;

constexpr int kStartAttempts = 5;
constexpr DWORD kStartRetryMs = 200;

std::wstring SelfPath()
{
    std::vector<wchar_t> path(32768);
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    return std::wstring(path.data(), length);
}

[[noreturn]] void Fail(const char* what)
{
    throw std::runtime_error(std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")");
}

// The child's standard output and error: an overlapped pipe, so the parent can read it with a
// deadline instead of waiting for every writer to close it.
class OutputPipe {
public:
    OutputPipe()
    {
        static std::atomic<unsigned> counter{0};
        const std::wstring name = L"\\\\.\\pipe\\pexlo-test-child-" + std::to_wstring(GetCurrentProcessId()) + L"-" +
                                  std::to_wstring(++counter);
        m_read.reset(CreateNamedPipeW(name.c_str(), PIPE_ACCESS_INBOUND | FILE_FLAG_OVERLAPPED |
                                      FILE_FLAG_FIRST_PIPE_INSTANCE,
                                      PIPE_TYPE_BYTE | PIPE_WAIT | PIPE_REJECT_REMOTE_CLIENTS, 1, 0, 65536, 0,
                                      nullptr));
        if (!m_read)
            Fail("CreateNamedPipeW");
        SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
        m_write.reset(CreateFileW(name.c_str(), GENERIC_WRITE, 0, &inherit, OPEN_EXISTING, 0, nullptr));
        if (!m_write)
            Fail("CreateFileW of the output pipe");
        m_event.reset(CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (!m_event)
            Fail("CreateEventW");
    }

    HANDLE WriteEnd() const { return m_write.get(); }

    // The parent keeps no write end, so the pipe ends when the child and whatever inherited the
    // child's end have closed theirs.
    void CloseWriteEnd() { m_write.reset(); }

    // Appends what arrives to `output` until the process has exited and the pipe has ended (or
    // the drain time after the exit has passed), or until `deadline` (a GetTickCount64 value).
    // False when the process was still running at the deadline.
    bool ReadUntilDone(HANDLE process, ULONGLONG deadline, std::string& output)
    {
        bool pipeOpen = true, exited = false;
        ULONGLONG drainUntil = 0;
        for (;;) {
            if (pipeOpen && !m_pending)
                pipeOpen = StartRead(output);
            if (!pipeOpen && exited)
                return true;
            const ULONGLONG now = GetTickCount64();
            const ULONGLONG until = exited ? drainUntil : deadline;
            if (now >= until) {
                CancelRead(output);
                return exited;
            }
            HANDLE waits[2];
            DWORD count = 0;
            if (pipeOpen)
                waits[count++] = m_event.get();
            if (!exited)
                waits[count++] = process;
            const DWORD waited = WaitForMultipleObjects(count, waits, FALSE, static_cast<DWORD>(until - now));
            if (waited == WAIT_TIMEOUT)
                continue;
            if (waited >= WAIT_OBJECT_0 + count) {
                CancelRead(output);
                Fail("WaitForMultipleObjects");
            }
            if (waits[waited - WAIT_OBJECT_0] == process) {
                exited = true;
                drainUntil = GetTickCount64() + kDrainAfterExitMs;
            } else {
                pipeOpen = FinishRead(output);
            }
        }
    }

    ~OutputPipe()
    {
        std::string unread;
        CancelRead(unread);
    }

private:
    // Starts one read; data that is there at once is taken at once. False when the pipe ended.
    bool StartRead(std::string& output)
    {
        for (;;) {
            m_overlapped = OVERLAPPED{};
            m_overlapped.hEvent = m_event.get();
            ResetEvent(m_event.get());
            DWORD read = 0;
            if (ReadFile(m_read.get(), m_buffer, sizeof(m_buffer), &read, &m_overlapped)) {
                output.append(m_buffer, read);
                continue;
            }
            const DWORD error = GetLastError();
            if (error == ERROR_IO_PENDING) {
                m_pending = true;
                return true;
            }
            if (error == ERROR_MORE_DATA) {
                output.append(m_buffer, sizeof(m_buffer));
                continue;
            }
            return false;  // ERROR_BROKEN_PIPE: every writer is gone
        }
    }

    bool FinishRead(std::string& output)
    {
        m_pending = false;
        DWORD read = 0;
        if (GetOverlappedResult(m_read.get(), &m_overlapped, &read, FALSE) || GetLastError() == ERROR_MORE_DATA) {
            output.append(m_buffer, read);
            return true;
        }
        return false;
    }

    // The buffer and the OVERLAPPED belong to the read until it has ended, so wait for that. A
    // read that completed before the cancel reached it carries output like any other: a hung
    // child's last words are what the reader of a failed test needs.
    void CancelRead(std::string& output)
    {
        if (!m_pending)
            return;
        CancelIoEx(m_read.get(), &m_overlapped);
        m_pending = false;
        DWORD read = 0;
        if (GetOverlappedResult(m_read.get(), &m_overlapped, &read, TRUE) || GetLastError() == ERROR_MORE_DATA)
            output.append(m_buffer, read);
    }

    Handle m_read, m_write, m_event;
    OVERLAPPED m_overlapped{};
    bool m_pending = false;
    char m_buffer[4096];
};

// The attribute list that lets the child inherit exactly the given handles, so no other
// inheritable handle of this process (another test's pipe) reaches it or its own children.
class InheritOnly {
public:
    explicit InheritOnly(std::vector<HANDLE> handles) : m_handles(std::move(handles))
    {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
        m_storage.resize(size);
        m_list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(m_storage.data());
        if (!InitializeProcThreadAttributeList(m_list, 1, 0, &size))
            Fail("InitializeProcThreadAttributeList");
        if (!UpdateProcThreadAttribute(m_list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, m_handles.data(),
                                       m_handles.size() * sizeof(HANDLE), nullptr, nullptr)) {
            DeleteProcThreadAttributeList(m_list);
            Fail("UpdateProcThreadAttribute");
        }
    }
    InheritOnly(const InheritOnly&) = delete;
    InheritOnly& operator=(const InheritOnly&) = delete;
    ~InheritOnly() { DeleteProcThreadAttributeList(m_list); }

    LPPROC_THREAD_ATTRIBUTE_LIST Get() const { return m_list; }

private:
    std::vector<HANDLE> m_handles;
    std::vector<unsigned char> m_storage;
    LPPROC_THREAD_ATTRIBUTE_LIST m_list = nullptr;
};

// Children read nothing: they get the null device, not the test runner's input.
Handle OpenNullInput()
{
    SECURITY_ATTRIBUTES inherit{sizeof(inherit), nullptr, TRUE};
    Handle input(CreateFileW(L"NUL", GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING, 0,
                             nullptr));
    if (!input)
        Fail("CreateFileW of NUL");
    return input;
}

// This process's environment without the runner's premature-exit file: a child that runs tests
// of its own would make and remove the same file, and so wipe out what it says of this process.
std::vector<wchar_t> ChildEnvironment()
{
    static const wchar_t kPrematureExitFile[] = L"TEST_PREMATURE_EXIT_FILE=";
    std::vector<wchar_t> block;
    if (wchar_t* const strings = GetEnvironmentStringsW()) {
        for (const wchar_t* entry = strings; *entry != L'\0'; entry += wcslen(entry) + 1) {
            if (_wcsnicmp(entry, kPrematureExitFile, wcslen(kPrematureExitFile)) != 0)
                block.insert(block.end(), entry, entry + wcslen(entry) + 1);
        }
        FreeEnvironmentStringsW(strings);
    }
    block.push_back(L'\0');
    if (block.size() == 1)
        block.push_back(L'\0');  // an empty block still ends with two NULs
    return block;
}

}  // namespace

ChildResult RunSelf(const std::wstring& arguments, DWORD timeoutMs)
{
    return RunProgram(SelfPath(), arguments, timeoutMs);
}

ChildResult RunProgram(const std::wstring& program, const std::wstring& arguments, DWORD timeoutMs)
{
    OutputPipe pipe;
    const Handle input = OpenNullInput();
    const InheritOnly inheritance({pipe.WriteEnd(), input.get()});

    STARTUPINFOEXW startup{};
    startup.StartupInfo.cb = sizeof(startup);
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdOutput = pipe.WriteEnd();
    startup.StartupInfo.hStdError = pipe.WriteEnd();
    startup.StartupInfo.hStdInput = input.get();
    startup.lpAttributeList = inheritance.Get();

    std::wstring commandLine = L"\"" + program + L"\" " + arguments;
    std::vector<wchar_t> environment = ChildEnvironment();
    PROCESS_INFORMATION started{};
    // On a very busy machine Wine now and then fails to start a process at all (1359): no child
    // ran, so starting it again changes nothing a test sees.
    for (int attempt = 1;; ++attempt) {
        if (CreateProcessW(nullptr, &commandLine[0], nullptr, nullptr, TRUE,
                           EXTENDED_STARTUPINFO_PRESENT | CREATE_UNICODE_ENVIRONMENT, environment.data(), nullptr,
                           &startup.StartupInfo, &started))
            break;
        if (GetLastError() != ERROR_INTERNAL_ERROR || attempt == kStartAttempts)
            Fail("CreateProcessW");
        Sleep(kStartRetryMs);
    }
    const Handle process(started.hProcess), thread(started.hThread);
    pipe.CloseWriteEnd();

    ChildResult result;
    result.processId = started.dwProcessId;
    if (!pipe.ReadUntilDone(process.get(), GetTickCount64() + timeoutMs, result.output)) {
        result.timedOut = true;
        TerminateProcess(process.get(), kTimedOutExitCode);
        WaitForSingleObject(process.get(), INFINITE);
        pipe.ReadUntilDone(process.get(), GetTickCount64() + kDrainAfterExitMs, result.output);
    }
    GetExitCodeProcess(process.get(), &result.exitCode);
    return result;
}

std::string ScenarioFromCommandLine(int argc, char** argv)
{
    static const char prefix[] = "--scenario=";
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], prefix, sizeof(prefix) - 1) == 0)
            return argv[i] + sizeof(prefix) - 1;
    return {};
}

}  // namespace TestSupport
