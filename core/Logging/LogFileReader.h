#pragma once

#include <string>
#include <vector>

namespace ETWLogging {

// The lines of a file the file logger wrote (UTF-16 after its byte-order mark), each without
// its CR LF; read while writers may have the file open. Empty when the file cannot be read.
std::vector<std::wstring> ReadLogFileLines(const std::wstring& path);

}  // namespace ETWLogging
