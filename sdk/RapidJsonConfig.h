#pragma once

// The one way the project includes RapidJSON. Its internal checks (a member access on a
// value that is no object, a number read from a string...) abort the process by default; the
// texts we parse come from other processes, so a check that fails throws instead, and the
// caller's error handling decides. Include this header before any RapidJSON header.

#if defined(RAPIDJSON_RAPIDJSON_H_) && !defined(HALDEN_RAPIDJSON_CONFIGURED)
#error "RapidJSON was included before RapidJsonConfig.h"
#endif
#define HALDEN_RAPIDJSON_CONFIGURED 1

#include <stdexcept>

namespace Halden {

// A RapidJSON check that failed: a caller used a value as a type it does not hold.
class JsonAssertionError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

[[noreturn]] inline void ThrowJsonAssertion(const char* condition)
{
    throw JsonAssertionError(condition);
}

}  // namespace Halden

#define RAPIDJSON_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::Halden::ThrowJsonAssertion(#condition))

#include <rapidjson/document.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/encodings.h>
#include <rapidjson/error/en.h>
#include <rapidjson/filereadstream.h>
#include <rapidjson/filewritestream.h>
#include <rapidjson/reader.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

namespace Halden {

// Every parse of the project is iterative: the recursive parser's depth is bounded only by
// the thread's stack, and a deeply nested text from outside would overflow it.
constexpr unsigned kJsonParseFlags = rapidjson::kParseIterativeFlag;

using WideJsonEncoding = rapidjson::UTF16<wchar_t>;
using WideJsonDocument = rapidjson::GenericDocument<WideJsonEncoding>;
using WideJsonValue = WideJsonDocument::ValueType;

}  // namespace Halden
