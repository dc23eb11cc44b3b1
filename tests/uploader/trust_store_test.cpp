/*
 * Tests FindTrustStore against hosts built from in-memory maps of environment variables, files and
 * directories, so no real system paths are read. One table covers where each distribution family
 * keeps its CA bundle and how SSL_CERT_FILE and SSL_CERT_DIR take precedence. The other tests show
 * that finding nothing, or a variable that names nothing, is an error that names the variable.
 */
#include "uploader/trust_store.h"

#include <map>
#include <set>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace gvx::uploader {
namespace {

// A host made of the given variables, files and folders.
struct Host {
    std::map<std::string, std::string> env;
    std::set<std::string> files;
    std::set<std::string> dirs;

    // The three lambdas capture this, so the Host must outlive every use of the returned probe;
    // here each probe is used within the same statement or block as its Host.
    TrustStoreProbe probe() const {
        return {
            [this](const char* name) -> std::optional<std::string> {
                // Only a key present in env counts as set; an empty value is returned as it is.
                auto it = env.find(name);
                if (it == env.end()) return std::nullopt;
                return it->second;
            },
            [this](const std::string& path) { return files.count(path) > 0; },
            [this](const std::string& path) { return dirs.count(path) > 0; },
        };
    }
};

TEST(TrustStoreTest, FindsTheBundleOfEachDistributionFamily) {
    struct Case {
        const char* family;
        Host host;
        TrustStore want;
    };
    // The expected dir is empty whenever a bundle file is found, even when /etc/ssl/certs exists
    // (the Debian and SLES cases). The RHEL 8/9 host has both bundles and expects the ca-trust
    // one.
    const Case cases[] = {
        {"Debian/Ubuntu",
         {{}, {"/etc/ssl/certs/ca-certificates.crt"}, {"/etc/ssl/certs"}},
         {"/etc/ssl/certs/ca-certificates.crt", ""}},
        {"RHEL 8/9, Rocky, Fedora, Amazon Linux",
         {{}, {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", "/etc/pki/tls/certs/ca-bundle.crt"}, {}},
         {"/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem", ""}},
        {"older RHEL", {{}, {"/etc/pki/tls/certs/ca-bundle.crt"}, {}}, {"/etc/pki/tls/certs/ca-bundle.crt", ""}},
        {"SLES 15",
         {{}, {"/var/lib/ca-certificates/ca-bundle.pem"}, {"/etc/ssl/certs"}},
         {"/var/lib/ca-certificates/ca-bundle.pem", ""}},
        {"Alpine", {{}, {"/etc/ssl/cert.pem"}, {}}, {"/etc/ssl/cert.pem", ""}},
        {"only hashed certificates", {{}, {}, {"/etc/ssl/certs"}}, {"", "/etc/ssl/certs"}},
        {"the variables win over the system's bundle",
         {{{"SSL_CERT_FILE", "/opt/ca.pem"}, {"SSL_CERT_DIR", "/opt/certs"}},
          {"/opt/ca.pem", "/etc/ssl/certs/ca-certificates.crt"},
          {"/opt/certs"}},
         {"/opt/ca.pem", "/opt/certs"}},
        {"an empty variable counts as unset",
         {{{"SSL_CERT_FILE", ""}}, {"/etc/ssl/cert.pem"}, {}},
         {"/etc/ssl/cert.pem", ""}},
    };
    // A single loop covers every case, with the family name attached to each failure.
    for (const auto& c : cases) {
        auto found = FindTrustStore(c.host.probe());
        ASSERT_TRUE(found) << c.family << ": " << found.error().message();
        EXPECT_EQ(found->file, c.want.file) << c.family;
        EXPECT_EQ(found->dir, c.want.dir) << c.family;
    }
}

TEST(TrustStoreTest, NoStoreIsAnErrorThatNamesTheVariable) {
    // A host with no variables, files or directories.
    Host empty;
    auto found = FindTrustStore(empty.probe());
    ASSERT_FALSE(found);
    EXPECT_THAT(found.error().message(), testing::HasSubstr("no trust store found"));
    EXPECT_THAT(found.error().message(), testing::HasSubstr("SSL_CERT_FILE"));
}

// The missing file is reported with the variable and its value as they were set.
TEST(TrustStoreTest, AVariableNamingNothingIsAnErrorNotAFallback) {
    // A mistyped path must not quietly give the system's store instead of the one asked for.
    Host host{{{"SSL_CERT_FILE", "/opt/missing.pem"}}, {"/etc/ssl/certs/ca-certificates.crt"}, {}};
    auto found = FindTrustStore(host.probe());
    ASSERT_FALSE(found);
    EXPECT_THAT(found.error().message(), testing::HasSubstr("SSL_CERT_FILE=/opt/missing.pem"));

    // The same rule applies to SSL_CERT_DIR naming a directory that is absent.
    Host dir{{{"SSL_CERT_DIR", "/opt/none"}}, {"/etc/ssl/certs/ca-certificates.crt"}, {}};
    found = FindTrustStore(dir.probe());
    ASSERT_FALSE(found);
    EXPECT_THAT(found.error().message(), testing::HasSubstr("SSL_CERT_DIR=/opt/none"));
}

}  // namespace
}  // namespace gvx::uploader
