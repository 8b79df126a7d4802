#include "LogCapture.h"

#include "LoggingHost.h"

namespace SdkTest {
namespace {

FakeLogger g_logger;
FakeBuilder g_builder;

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

}  // namespace

void InstallLogCapture()
{
    g_logger.threshold = 1;
    g_builder.logger = &g_logger;
    CLoggingHost::SetBuilderForTesting(&g_builder);
}

std::vector<LoggedEntry> TakeLogs()
{
    std::vector<LoggedEntry> taken;
    taken.swap(g_logger.entries);
    return taken;
}

std::vector<std::string> TakeLogLines()
{
    std::vector<std::string> lines;
    for (const LoggedEntry& entry : TakeLogs())
        lines.push_back(std::to_string(entry.severity) + ":" + Narrow(entry.file) + ":" + Narrow(entry.function) +
                        ":" + Narrow(entry.text));
    return lines;
}

}  // namespace SdkTest
