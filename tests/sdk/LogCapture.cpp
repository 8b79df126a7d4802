#include "LogCapture.h"

#include "LoggingHost.h"

namespace SdkTest {
namespace {

// Never destroyed: the log front end's exit hook still reaches the logger after static
// destructors of this file would have run.
FakeLogger& Logger()
{
    static FakeLogger* logger = new FakeLogger;
    return *logger;
}

FakeBuilder& Builder()
{
    static FakeBuilder* builder = new FakeBuilder;
    return *builder;
}

std::string Narrow(const std::wstring& text)
{
    return std::string(text.begin(), text.end());
}

}  // namespace

void InstallLogCapture()
{
    Logger().threshold = 1;
    Builder().logger = &Logger();
    CLoggingHost::SetBuilderForTesting(&Builder());
}

std::vector<LoggedEntry> TakeLogs()
{
    std::vector<LoggedEntry> taken;
    taken.swap(Logger().entries);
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
