#include "ParentalControlFactory.h"

#include <new>

namespace Halden {

std::shared_ptr<ParentalControlWrapper> ParentalControlFactory::createWrapper()
{
    ParentalControlWrapper* wrapper = new (std::nothrow) ParentalControlWrapper;
    if (wrapper == nullptr)
        return nullptr;
    try {
        return std::shared_ptr<ParentalControlWrapper>(wrapper);
    } catch (const std::bad_alloc&) {
        return nullptr;  // the owner deleted the wrapper when its count could not be allocated
    }
}

}  // namespace Halden
