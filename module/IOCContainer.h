#pragma once

#include <cstddef>
#include <map>
#include <memory>
#include <string>
#include <typeinfo>

#include "IOCFactory.h"

namespace Vantor {

// The name of every registration in this system, and the container's default.
inline const std::wstring kUnnamedRegistration = L"Unnamed registration";

// A small dependency container: instances registered by type and name, resolved by type.
// With several names for one type, resolution gives the one whose name sorts first (by
// UTF-16 code units). No lock: registrations and resolutions happen on the host's thread
// before any message is delivered.
class IOCContainer {
public:
    virtual ~IOCContainer() = default;

    // Replaces an earlier registration of the same type and name. An empty instance is
    // registered like any other.
    template <typename T>
    void registerInstance(const std::wstring& name, std::shared_ptr<T> instance)
    {
        if (isRegistered<T>(name))
            unregisterInstance<T>(name);
        m_registrations[TypeKey<T>()][name] =
            std::make_shared<IOCInstanceReturningFactory<T>>(name, std::move(instance));
    }

    template <typename T>
    bool isRegistered(const std::wstring& name = kUnnamedRegistration) const
    {
        return findFactory<T>(name) != nullptr;
    }

    // The type's (possibly empty) table of names stays.
    template <typename T>
    void unregisterInstance(const std::wstring& name = kUnnamedRegistration)
    {
        const auto type = m_registrations.find(TypeKey<T>());
        if (type != m_registrations.end())
            type->second.erase(name);
    }

    template <typename T>
    std::shared_ptr<IOCFactoryInterface> findFactory(const std::wstring& name = kUnnamedRegistration) const
    {
        const auto type = m_registrations.find(TypeKey<T>());
        if (type == m_registrations.end())
            return nullptr;
        const auto found = type->second.find(name);
        return found == type->second.end() ? nullptr : found->second;
    }

    // Empty when the type has no registration.
    template <typename T>
    std::shared_ptr<T> resolve() const
    {
        const auto type = m_registrations.find(TypeKey<T>());
        if (type == m_registrations.end() || type->second.empty())
            return nullptr;
        const std::shared_ptr<IOCFactoryInterface> factory = type->second.begin()->second;
        return std::static_pointer_cast<T>(factory->createInstance());
    }

private:
    using TypeKeyValue = size_t;
    using NamedFactories = std::map<std::wstring, std::shared_ptr<IOCFactoryInterface>>;

    template <typename T>
    static TypeKeyValue TypeKey()
    {
        return typeid(T).hash_code();
    }

    std::map<TypeKeyValue, NamedFactories> m_registrations;
};

}  // namespace Vantor
