#pragma once

#include <memory>
#include <string>
#include <typeinfo>
#include <utility>

namespace Vantor {

// What the dependency container keeps per registration: the type served, the registration
// name, and the instance without its static type.
class IOCFactoryInterface {
public:
    virtual ~IOCFactoryInterface() = default;
    virtual const std::type_info& getType() const = 0;
    virtual const std::wstring& getName() const = 0;
    virtual std::shared_ptr<void> createInstance() = 0;
};

template <typename T>
class IOCBaseFactory : public IOCFactoryInterface {
public:
    explicit IOCBaseFactory(std::wstring name) : m_name(std::move(name)) {}

    const std::type_info& getType() const override { return typeid(T); }
    const std::wstring& getName() const override { return m_name; }
    std::shared_ptr<void> createInstance() override { return getInstance(); }

    virtual std::shared_ptr<T> getInstance() = 0;

private:
    std::wstring m_name;
};

// Hands out the one instance it was registered with, every time.
template <typename T>
class IOCInstanceReturningFactory : public IOCBaseFactory<T> {
public:
    IOCInstanceReturningFactory(std::wstring name, std::shared_ptr<T> instance)
        : IOCBaseFactory<T>(std::move(name)), m_instance(std::move(instance))
    {
    }

    std::shared_ptr<T> getInstance() override { return m_instance; }

private:
    std::shared_ptr<T> m_instance;
};

}  // namespace Vantor
