#pragma once

#include <windows.h>

#include <oleauto.h>

namespace Standins {

// Owns one VARIANT: initialised on construction, cleared on destruction.
class ScopedVariant {
public:
    ScopedVariant() { VariantInit(&m_value); }
    ~ScopedVariant() { VariantClear(&m_value); }
    ScopedVariant(const ScopedVariant&) = delete;
    ScopedVariant& operator=(const ScopedVariant&) = delete;

    VARIANT* get() { return &m_value; }
    const VARIANT& operator*() const { return m_value; }
    // Clears the current value first; for out parameters.
    VARIANT* put()
    {
        VariantClear(&m_value);
        return &m_value;
    }

private:
    VARIANT m_value;
};

}  // namespace Standins
