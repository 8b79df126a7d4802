#pragma once

#include <windows.h>
#include <comdef.h>

#include <cstddef>
#include <memory>
#include <vector>

#include "BvParentalControlsShared.h"

// What a posting method hands its task: the arguments it copied, and a strong reference to the
// posting object's shared part. Made by the posting method, owned by the task's procedure (or,
// when the task never gets to run, by the task runner), which frees it.
class CThreadContext {
public:
    // `argumentCount` empty arguments. Throws std::invalid_argument without an owner.
    CThreadContext(std::shared_ptr<CBvParentalControlsShared> owner, size_t argumentCount);
    CThreadContext(const CThreadContext&) = delete;
    CThreadContext& operator=(const CThreadContext&) = delete;

    CBvParentalControlsShared& Owner() const noexcept { return *m_owner; }

    size_t ArgumentCount() const noexcept { return m_arguments.size(); }
    // Throws std::out_of_range past the last argument.
    _variant_t& Argument(size_t index) { return m_arguments.at(index); }
    const _variant_t& Argument(size_t index) const { return m_arguments.at(index); }

private:
    std::shared_ptr<CBvParentalControlsShared> m_owner;
    std::vector<_variant_t> m_arguments;
};
