/*
 * Builds the process's one logger host on first use from recorded parameters and routes every log
 * call through it. GetLogger publishes the host before initializing it under a recursive lock, so
 * a log call the build makes on the same thread gets the host without a logger instead of building
 * again; once done, callers skip the lock. The host asks a builder for its logger and registers
 * the routing handler in the core report slot. On each write it registers the logger, then lets an
 * extended logger format the message or formats it itself.
 */
#include "LoggingHost.h"

#include <atomic>
#include <mutex>
#include <new>
#include <optional>
#include <string>
#include <thread>

#include "DefaultLogBuilder.h"
#include "Logger.h"
#include "Logging.h"
#include "VantorLogHandler.h"
#include "WideFormat.h"

namespace {

// The five logger parameters. Plain globals: written at process attach, read once when the
// host is built.
struct LoggingParams {
    std::optional<std::wstring> etwAppName;
    // Defaults used only when SetLoggingParams is never called; calling it with a null string
    // replaces the default with no value, later passed on as null.
    std::optional<std::wstring> appName{L"_no_group"};
    HMODULE module = nullptr;
    std::optional<std::wstring> suffix{L"_no_host"};
    int mode = 0;
};

LoggingParams& Params()
{
    // Never destroyed: a DLL's late exit hooks may still read it.
    static LoggingParams* params = new LoggingParams;
    return *params;
}

const wchar_t* OrNull(const std::optional<std::wstring>& text)
{
    return text ? text->c_str() : nullptr;
}

std::optional<std::wstring> Copy(const wchar_t* text)
{
    // Null maps to no value rather than an empty string, so OrNull gives null back.
    return text ? std::optional<std::wstring>(text) : std::nullopt;
}

std::atomic<CLoggingHost*> g_host{nullptr};
// Set once building has finished, allocation failed or teardown began; after that GetLogger
// neither locks nor builds.
std::atomic<bool> g_hostDone{false};
std::recursive_mutex g_hostMutex;
std::thread::id g_buildingThread;

ETWLogging::CLogBuilderIf* g_testBuilder = nullptr;
ETWLogging::CDefaultLogBuilder* g_defaultBuilder = nullptr;

void DeleteDefaultBuilder()
{
    delete g_defaultBuilder;
    g_defaultBuilder = nullptr;
}

void TearDownHost()
{
    std::lock_guard<std::recursive_mutex> lock(g_hostMutex);
    // Marked done first so no later GetLogger builds again; the exchange makes later callers see
    // null before the host is deleted.
    g_hostDone = true;
    CLoggingHost* host = g_host.exchange(nullptr);
    delete host;
}

// Exit hooks run in reverse order: the routing handler (registered later, at its first use)
// goes first, then the host, then the default builder.
struct ExitHooks {
    ExitHooks()
    {
        atexit(DeleteDefaultBuilder);
        atexit(TearDownHost);
    }
} g_exitHooks;

}  // namespace

void SetLoggingParams(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module, const wchar_t* suffix,
                      int mode)
{
    LoggingParams& params = Params();
    params.etwAppName = Copy(etwAppName);
    params.appName = Copy(appName);
    params.module = module ? module : GetCurrentModuleHandle();
    params.suffix = Copy(suffix);
    params.mode = mode;
}

HMODULE GetCurrentModuleHandle()
{
    HMODULE module = nullptr;
    // Looks the module up by the address of this function; the unchanged reference count leaves
    // nothing to free. Null when the lookup fails.
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                       reinterpret_cast<LPCWSTR>(&GetCurrentModuleHandle), &module);
    return module;
}

CLoggingHost* PeekLoggingHost()
{
    return g_host.load(std::memory_order_acquire);
}

CLoggingHost* GetLogger()
{
    // Lock-free path once done: the published host, possibly null, is returned as it stands.
    if (g_hostDone.load(std::memory_order_acquire))
        return g_host.load(std::memory_order_acquire);

    std::lock_guard<std::recursive_mutex> lock(g_hostMutex);
    // A log call made by the builder or logger while the host is being built sees the host
    // without a logger.
    if (g_hostDone || g_buildingThread == std::this_thread::get_id())
        return g_host;

    // A failed allocation is final: done is set, so every later call returns null without
    // retrying.
    CLoggingHost* host = new (std::nothrow) CLoggingHost;
    if (host == nullptr) {
        g_hostDone = true;
        return nullptr;
    }
    // Published before Initialize so that a re-entrant call from this thread finds it.
    g_host = host;
    g_buildingThread = std::this_thread::get_id();
    try {
        const LoggingParams& params = Params();
        host->Initialize(OrNull(params.etwAppName), OrNull(params.appName),
                         params.module ? params.module : GetCurrentModuleHandle(), OrNull(params.suffix),
                         params.mode);
    } catch (...) {
        // Not done: the next call builds again.
        g_buildingThread = std::thread::id();
        g_host = nullptr;
        delete host;
        return nullptr;
    }
    g_buildingThread = std::thread::id();
    // Done even when Initialize built no logger; such a host answers writes with
    // ERROR_FUNCTION_FAILED.
    g_hostDone = true;
    return host;
}

bool IsLogLevelEnabled(ULONG severity)
{
    // A log call reads its arguments after this test, and they often carry the caller's
    // GetLastError(): building the host or asking the logger must not change it.
    const DWORD callersError = GetLastError();
    CLoggingHost* host = GetLogger();
    const bool enabled = host != nullptr && host->Logger() != nullptr && host->Logger()->IsLogLevelEnabled(severity);
    SetLastError(callersError);
    return enabled;
}

DWORD LogMessageV(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                  va_list args)
{
    CLoggingHost* host = GetLogger();
    return host ? host->Write(severity, file, function, line, format, args) : ERROR_SUCCESS;
}

DWORD LogMessageVa(ULONG severity, const wchar_t* file, const wchar_t* function, int line, const wchar_t* format,
                   ...)
{
    va_list args;
    va_start(args, format);
    const DWORD result = LogMessageV(severity, file, function, line, format, args);
    va_end(args);
    return result;
}

void CLoggingHost::SetBuilderForTesting(ETWLogging::CLogBuilderIf* builder)
{
    g_testBuilder = builder;
}

void CLoggingHost::Initialize(const wchar_t* etwAppName, const wchar_t* appName, HMODULE module,
                              const wchar_t* suffix, int mode)
{
    // A test builder takes precedence; otherwise the default builder is made once, kept for later
    // hosts and freed by the exit hook.
    ETWLogging::CLogBuilderIf* builder = g_testBuilder;
    if (builder == nullptr) {
        if (g_defaultBuilder == nullptr)
            g_defaultBuilder = new ETWLogging::CDefaultLogBuilder;
        builder = g_defaultBuilder;
    }

    ETWLogging::CLoggingIf* logger = nullptr;
    auto* builderEx = dynamic_cast<ETWLogging::CLogBuilderIf_ex*>(builder);
    // The extended build, which also takes the ETW application name, is tried first; a builder
    // without it, or whose extended build fails, gets the plain build.
    bool built = builderEx && builderEx->BuildEx(etwAppName, appName, module, suffix, mode, &logger, nullptr);
    if (!built)
        built = builder->Build(appName, module, suffix, mode, &logger, nullptr);
    // When both builds fail nothing changes: the host keeps its earlier logger, if any, and its
    // handler.
    if (!built)
        return;

    delete m_logger;
    m_logger = logger;

    Vantor::ILoggingHandler* handler = ETWLogging::GetVantorLogHandler();
    // Registration fails when a handler other than the default holds the slot or the handler is
    // null; the host then keeps none, so its destructor unregisters nothing.
    if (Vantor::CLogger::RegisterHandler(handler) != ERROR_SUCCESS) {
        m_handler = nullptr;
        return;
    }
    Vantor::ILoggingHandler* previous = m_handler;
    m_handler = handler;
    // A different handler kept from an earlier Initialize is unregistered once the new one is
    // kept.
    if (previous != nullptr && previous != handler)
        Vantor::CLogger::UnregisterHandler(previous);
}

DWORD CLoggingHost::Write(ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                          const wchar_t* format, va_list args)
{
    if (m_logger == nullptr)
        return ERROR_FUNCTION_FAILED;
    // The logger's registration is attempted on every write; on failure its error is returned and
    // nothing is written.
    const DWORD registered = m_logger->Register();
    if (registered != ERROR_SUCCESS)
        return registered;
    if (auto* loggerEx = dynamic_cast<ETWLogging::CLoggingIf_ex*>(m_logger)) {
        // An extended logger tests the severity and formats from its own copy of the arguments; a
        // dropped message still returns success.
        if (loggerEx->IsLogLevelEnabled(severity)) {
            va_list copy;
            va_copy(copy, args);
            loggerEx->WriteV(severity, file, function, line, format, copy);
            va_end(copy);
        }
        return ERROR_SUCCESS;
    }
    return WriteFormatted(severity, file, function, line, format, args);
}

DWORD CLoggingHost::WriteFormatted(ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                                   const wchar_t* format, va_list args)
{
    if (m_logger == nullptr)
        return ERROR_FUNCTION_FAILED;
    const DWORD registered = m_logger->Register();
    if (registered != ERROR_SUCCESS)
        return registered;
    std::wstring text;
    Vantor::FormatWideV(text, format, args);
    constexpr size_t kLongText = 4160;
    constexpr size_t kCutLength = 2080;
    // Text longer than 4160 characters is cut to its first 2080: 5000 becomes 2080, while exactly
    // 4160 is kept whole.
    if (text.size() > kLongText)
        text.resize(kCutLength);
    return WriteFinished(severity, file, function, line, text.c_str());
}

// Takes already formatted text; the arguments come in WriteEntry's order, file first and severity
// fourth.
DWORD CLoggingHost::WriteText(const wchar_t* file, const wchar_t* function, int line, ULONG severity,
                              const wchar_t* text)
{
    if (m_logger == nullptr)
        return ERROR_FUNCTION_FAILED;
    const DWORD registered = m_logger->Register();
    if (registered != ERROR_SUCCESS)
        return registered;
    return WriteFinished(severity, file, function, line, text);
}

DWORD CLoggingHost::WriteFinished(ULONG severity, const wchar_t* file, const wchar_t* function, int line,
                                  const wchar_t* text)
{
    if (auto* loggerEx = dynamic_cast<ETWLogging::CLoggingIf_ex*>(m_logger))
        return loggerEx->WriteText(severity, file, function, line, text);
    return m_logger->WriteEntry(file, function, line, severity, text);
}

Vantor::ILoggingHandler* CLoggingHost::TakeHandler()
{
    Vantor::ILoggingHandler* handler = m_handler;
    m_handler = nullptr;
    return handler;
}

CLoggingHost::~CLoggingHost()
{
    // Unregistered only while the host still keeps it; after TakeHandler nothing is unregistered
    // here.
    if (m_handler != nullptr)
        Vantor::CLogger::UnregisterHandler(TakeHandler());
    delete m_logger;
}
