#pragma once

namespace Vantor {

// Receives the core library's own reports. Types: 0, 1 information, 2 error, others unknown.
class ILoggingHandler {
public:
    virtual int Log(int type, const wchar_t* file, const wchar_t* function, int line, const wchar_t* text) = 0;

protected:
    ~ILoggingHandler() = default;
};

}  // namespace Vantor
