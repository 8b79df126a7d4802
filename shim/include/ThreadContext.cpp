/*
 * Builds a task context with its owner and the given number of empty arguments, and refuses a null
 * owner.
 */
#include "ThreadContext.h"

#include <stdexcept>
#include <utility>

CThreadContext::CThreadContext(std::shared_ptr<CBvParentalControlsShared> owner, size_t argumentCount)
    : m_owner(std::move(owner)), m_arguments(argumentCount)
{
    if (!m_owner)
        throw std::invalid_argument("a task context needs its owner");
}
