#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "OSInfoProxy.h"
#include "ShlObjAPI.h"

namespace Vantor {

// What the last Replace saw: variables found, and those whose value differed from their text.
struct ReplacementCounters {
    uint64_t found = 0;
    uint64_t replaced = 0;
};

// Expands "$(NAME)" variables in a text: the platform, parts of the host executable's path,
// known folders, and variables that the caller supplies for one call. A variable without a
// value stays as written; a value is never scanned again.
class CommonReplacements {
public:
    using OSInfo = internal::OSInfoProxy<internal::WinOSVersionAPI>;
    // Caller variables: the full variable text ("$(App.Path)") to the producer of its value.
    using Variables = std::unordered_map<std::wstring, std::function<std::wstring()>>;

    // Null objects are replaced by the real shell wrapper and a new OS probe.
    explicit CommonReplacements(std::shared_ptr<ShlObjAPI> shell = nullptr, std::shared_ptr<OSInfo> osInfo = nullptr);
    virtual ~CommonReplacements();

    // Expands the text in place; caller variables win over the built-in ones. Always true.
    virtual bool Replace(std::wstring& text, const Variables& variables);
    virtual bool Replace(std::wstring& text);
    virtual ReplacementCounters GetCounters() const;

    class _Impl;

private:
    std::shared_ptr<_Impl> m_impl;
};

}  // namespace Vantor
