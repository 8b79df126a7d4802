/*
 * Creates the shared part, throwing std::bad_alloc rather than handing out one whose report lock
 * failed to initialise.
 */
#include "BvParentalControlsShared.h"

#include <new>

std::shared_ptr<CBvParentalControlsShared> CBvParentalControlsShared::Create()
{
    auto shared = std::make_shared<CBvParentalControlsShared>();
    if (!shared->m_reportLock.IsInitialized())
        throw std::bad_alloc();
    return shared;
}
