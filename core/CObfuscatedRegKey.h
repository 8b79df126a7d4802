#pragma once

#include "CObfuscatedRegKeyImpl.h"
#include "CRegKey.h"

namespace Vantor {

// The registry key of CRegKey with every value stored as a scrambled record. A value written
// in plain form reads as 13 (not a record) through this key.
class CObfuscatedRegKey : public CRegKey {
public:
    CObfuscatedRegKey();
    ~CObfuscatedRegKey() override;
};

}  // namespace Vantor
