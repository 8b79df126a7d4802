// The dependency container: registration by type and name, replacement, removal, and which
// registration a resolution picks.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "IOCContainer.h"

using namespace Vantor;

namespace {

struct Service {
    explicit Service(int id) : id(id) {}
    int id;
};
struct OtherService {};

TEST(IOCContainer, RegisteringTheSameTypeAndNameAgainReplacesTheInstance)
{
    IOCContainer container;
    auto first = std::make_shared<Service>(1);
    auto second = std::make_shared<Service>(2);
    container.registerInstance<Service>(kUnnamedRegistration, first);
    container.registerInstance<Service>(kUnnamedRegistration, second);
    EXPECT_EQ(second, container.resolve<Service>());
    auto factory = container.findFactory<Service>();
    ASSERT_NE(nullptr, factory);
    EXPECT_EQ(L"Unnamed registration", factory->getName());
    EXPECT_EQ(typeid(Service), factory->getType());
    EXPECT_EQ(second, factory->createInstance());
    // The container holds the only other reference to the first instance no longer.
    EXPECT_EQ(1, first.use_count());
}

TEST(IOCContainer, TheRegistrationWhoseNameSortsFirstWins)
{
    IOCContainer container;
    auto unnamed = std::make_shared<Service>(1);
    auto alpha = std::make_shared<Service>(2);
    container.registerInstance<Service>(kUnnamedRegistration, unnamed);
    container.registerInstance<Service>(L"Alpha", alpha);
    EXPECT_EQ(alpha, container.resolve<Service>());
    // Code-unit order: lower case sorts after every upper-case name.
    container.registerInstance<Service>(L"alpha", std::make_shared<Service>(3));
    EXPECT_EQ(alpha, container.resolve<Service>());
    container.unregisterInstance<Service>(L"Alpha");
    EXPECT_EQ(unnamed, container.resolve<Service>());
}

TEST(IOCContainer, TypesAndNamesAreKeptApart)
{
    IOCContainer container;
    EXPECT_EQ(nullptr, container.resolve<Service>());
    container.registerInstance<OtherService>(kUnnamedRegistration, std::make_shared<OtherService>());
    EXPECT_EQ(nullptr, container.resolve<Service>());
    EXPECT_FALSE(container.isRegistered<Service>());
    EXPECT_TRUE(container.isRegistered<OtherService>());
    EXPECT_FALSE(container.isRegistered<OtherService>(L"unnamed registration"));  // exact, case-sensitive

    // Removing the only name leaves nothing to resolve; removing a missing one is harmless.
    container.unregisterInstance<OtherService>(L"missing");
    container.unregisterInstance<OtherService>();
    EXPECT_FALSE(container.isRegistered<OtherService>());
    EXPECT_EQ(nullptr, container.resolve<OtherService>());
    EXPECT_EQ(nullptr, container.findFactory<OtherService>());
}

TEST(IOCContainer, AnEmptyInstanceIsARegistrationThatResolvesToNothing)
{
    IOCContainer container;
    container.registerInstance<Service>(kUnnamedRegistration, nullptr);
    EXPECT_TRUE(container.isRegistered<Service>());
    EXPECT_EQ(nullptr, container.resolve<Service>());
}

}  // namespace
