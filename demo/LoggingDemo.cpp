// Shows the logging front end at work before any back end exists.
#include <windows.h>

#include <cstdio>

#include "Logger.h"
#include "Logging.h"

namespace {

class ConsoleHandler : public Vantor::ILoggingHandler {
public:
    int Log(int type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* text) override
    {
        wprintf(L"  report type %d from %ls(%d) [%ls]: %ls\n", type, file, line, function, text);
        return 0;
    }
};

}  // namespace

int main()
{
    SetLoggingParams(nullptr, L"Demo", nullptr, nullptr, 0);
    wprintf(L"Logging front end\n");
    wprintf(L"  severity 4 enabled: %ls\n", IsLogLevelEnabled(4) ? L"yes" : L"no");
    wprintf(L"  LogMessage result: %lu (no logger exists yet)\n",
            LogMessage(4, L"LoggingDemo", L"Demo::main", __LINE__, L"hello %ls", L"world"));

    ConsoleHandler console, other;
    wprintf(L"Handler registry\n");
    wprintf(L"  register console: %lu\n", Vantor::CLogger::RegisterHandler(&console));
    wprintf(L"  register another: %lu\n", Vantor::CLogger::RegisterHandler(&other));
    wprintf(L"  unregister console: %lu\n", Vantor::CLogger::UnregisterHandler(&console));
    return 0;
}
