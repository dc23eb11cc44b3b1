/*
 * Checks the provider registry. Each kind holds at most one ready instance and at most one
 * creator. When present, a creator is preferred and receives the lookup options, and any second
 * registration of a kind fails. The program-wide Host and Processes calls are checked against a
 * fixture root.
 */
#include <gtest/gtest.h>

#include "sysinfo/registry/registry.h"
#include "sysinfo/support/host_tree.h"
#include "sysinfo/sysinfo.h"

namespace gvx::sysinfo::registry {
namespace {

// A host whose only fact is the hostname, so tests can tell providers apart.
class FakeHost : public types::Host {
public:
    explicit FakeHost(std::string name) : name_(std::move(name)) {}
    types::HostInfo Info() const override {
        types::HostInfo info;
        info.Hostname = name_;
        return info;
    }

private:
    std::string name_;
};

class FakeHostProvider : public HostProvider {
public:
    explicit FakeHostProvider(std::string name) : name_(std::move(name)) {}
    // Returns a new host with no error.
    types::HostResult Host() override { return {std::make_shared<FakeHost>(name_), std::nullopt}; }

private:
    std::string name_;
};

std::string hostName(const std::shared_ptr<HostProvider>& provider) {
    // "(none)" stands for a null provider.
    return provider ? provider->Host().host->Info().Hostname : "(none)";
}

TEST(Registry, CreatorIsPreferredAndGetsTheOptions) {
    Registry r;
    // An empty registry answers both lookups with a null provider.
    EXPECT_FALSE(r.GetHostProvider({}));
    EXPECT_FALSE(r.GetProcessProvider({}));

    ASSERT_TRUE(r.Register(std::shared_ptr<HostProvider>(std::make_shared<FakeHostProvider>("ready"))));
    EXPECT_EQ(hostName(r.GetHostProvider({})), "ready");

    HostProviderCreator creator = [](const ProviderOptions& o) {
        return std::shared_ptr<HostProvider>(std::make_shared<FakeHostProvider>("created below " + o.Hostfs));
    };
    ASSERT_TRUE(r.Register(creator));
    // The creator wins over the instance registered before it and sees the Hostfs passed to the
    // lookup.
    EXPECT_EQ(hostName(r.GetHostProvider({.Hostfs = "/copy"})), "created below /copy");
}

TEST(Registry, EachKindIsRegisteredOnce) {
    Registry r;
    ASSERT_TRUE(r.Register(std::shared_ptr<HostProvider>(std::make_shared<FakeHostProvider>("a"))));
    auto again = r.Register(std::shared_ptr<HostProvider>(std::make_shared<FakeHostProvider>("b")));
    ASSERT_FALSE(again);
    EXPECT_EQ(again.error().message(), "host provider already registered");
    // The rejected registration leaves the first provider in place.
    EXPECT_EQ(hostName(r.GetHostProvider({})), "a");

    ProcessProviderCreator creator = [](const ProviderOptions&) { return std::shared_ptr<ProcessProvider>(); };
    ASSERT_TRUE(r.Register(creator));
    // Creators are counted apart from instances, so the second creator fails with its own message.
    EXPECT_EQ(r.Register(creator).error().message(), "process provider creator already registered");
    // A null process provider is refused even though no process instance is registered yet.
    EXPECT_FALSE(r.Register(std::shared_ptr<ProcessProvider>()));
}

TEST(Registry, ProgramRegistryAnswersWithTheLinuxProviders) {
    auto result = Host({.Hostfs = testing::FixtureRoot("centos7-host")});
    ASSERT_TRUE(result.host);
    ASSERT_TRUE(result.host->Info().OS);
    EXPECT_EQ(result.host->Info().OS->Platform, "centos");
    auto processes = Processes({.Hostfs = testing::FixtureRoot("centos7-host")});
    ASSERT_TRUE(processes);
    // The centos7 fixture holds a single process entry.
    EXPECT_EQ(processes->size(), 1u);
}

}  // namespace
}  // namespace gvx::sysinfo::registry
