/*
 * Collects OutputDebugString text inside this process by putting a vectored exception handler at
 * the front of the chain. The handler turns each debug-print exception it recognises into a line
 * stored on the live capture object. The constructor sets the file-level pointer before it
 * registers the handler, and the destructor unregisters the handler before clearing the pointer.
 * Lines() copies the list under the same mutex the handler appends under.
 */
#include "support/DebugOutputCapture.h"

namespace TestSupport {
namespace {

constexpr DWORD kPrintAnsi = 0x40010006;
constexpr DWORD kPrintWide = 0x4001000A;

// The handler is a static callback with no context argument, so it reaches the live capture
// through this pointer; while the pointer is null, the handler passes every exception on.
DebugOutputCapture* g_capture = nullptr;

}  // namespace

DebugOutputCapture::DebugOutputCapture()
{
    g_capture = this;
    // A first argument of 1 puts this handler ahead of vectored handlers already registered, so it
    // sees the print exception before they do.
    m_registration = AddVectoredExceptionHandler(1, &DebugOutputCapture::Handler);
}

DebugOutputCapture::~DebugOutputCapture()
{
    RemoveVectoredExceptionHandler(m_registration);
    g_capture = nullptr;
}

std::vector<std::wstring> DebugOutputCapture::Lines() const
{
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_lines;
}

LONG CALLBACK DebugOutputCapture::Handler(EXCEPTION_POINTERS* info)
{
    // Both print forms carry the length in parameter 0 and the text pointer in parameter 1; with
    // fewer parameters there is nothing to read, so the exception goes on to other handlers.
    const EXCEPTION_RECORD* record = info->ExceptionRecord;
    if (g_capture == nullptr || record->NumberParameters < 2)
        return EXCEPTION_CONTINUE_SEARCH;
    std::wstring text;
    if (record->ExceptionCode == kPrintWide) {
        const auto* wide = reinterpret_cast<const wchar_t*>(record->ExceptionInformation[1]);
        const size_t length = static_cast<size_t>(record->ExceptionInformation[0]);
        // The code treats the length as counting the terminating NUL and drops one character; e.g.
        // L"hi" arrives as 3 and gives a two-character line, and a length of 0 gives an empty
        // line.
        text.assign(wide, length > 0 ? length - 1 : 0);
    } else if (record->ExceptionCode == kPrintAnsi) {
        const auto* narrow = reinterpret_cast<const char*>(record->ExceptionInformation[1]);
        // One is taken off for the NUL here too; a length of 1 or 0 leaves the text empty, and the
        // empty line is still recorded.
        const int length = static_cast<int>(record->ExceptionInformation[0]) - 1;
        if (length > 0) {
            text.resize(static_cast<size_t>(length));
            // The buffer is sized to the byte count, which is enough because each byte yields at
            // most one UTF-16 unit; if conversion fails, converted is 0 and the text becomes
            // empty.
            const int converted = MultiByteToWideChar(CP_ACP, 0, narrow, length, &text[0], length);
            text.resize(static_cast<size_t>(converted > 0 ? converted : 0));
        }
    } else {
        return EXCEPTION_CONTINUE_SEARCH;
    }
    {
        // An ANSI print is dropped only when it equals the line stored last; a wide print is
        // always stored.
        std::lock_guard<std::mutex> lock(g_capture->m_mutex);
        // Windows raises the wide form and then the ANSI form of the same text.
        if (!(record->ExceptionCode == kPrintAnsi && !g_capture->m_lines.empty() && g_capture->m_lines.back() == text))
            g_capture->m_lines.push_back(text);
    }
    // Execution resumes in the code that raised the exception, and handlers later in the chain are
    // not called for it.
    return EXCEPTION_CONTINUE_EXECUTION;
}

}  // namespace TestSupport
