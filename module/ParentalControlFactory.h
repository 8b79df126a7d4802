#pragma once

#include <memory>

#include "ParentalControlWrapper.h"

namespace Halden {

// Makes the wrapper the protection-state query works through; the module holds one, and a
// host or a test can hand it another.
class ParentalControlFactory {
public:
    ParentalControlFactory() = default;
    virtual ~ParentalControlFactory() = default;
    ParentalControlFactory(const ParentalControlFactory&) = delete;
    ParentalControlFactory& operator=(const ParentalControlFactory&) = delete;

    // Empty when the wrapper cannot be allocated.
    virtual std::shared_ptr<ParentalControlWrapper> createWrapper();
};

}  // namespace Halden
