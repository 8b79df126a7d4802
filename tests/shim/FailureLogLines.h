#pragma once

#include <string>
#include <vector>

#include "sdk/LogCapture.h"

// The severity 4 lines logged since the last take ("4:file:function:text"); the others are
// dropped with them.
inline std::vector<std::string> TakeFailureLogLines()
{
    std::vector<std::string> failures;
    for (const std::string& line : SdkTest::TakeLogLines())
        if (line.rfind("4:", 0) == 0)
            failures.push_back(line);
    return failures;
}
