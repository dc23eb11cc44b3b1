#pragma once
// Where this host keeps the CA certificates that the upload service's certificate is checked
// against. Every distribution family keeps them elsewhere, and a statically linked OpenSSL only
// knows the place of the system it was built on.

#include <functional>
#include <optional>
#include <string>

#include "base/result.h"

namespace gvx::uploader {

struct TrustStore {
    std::string file;  // a bundle of PEM certificates, or ""
    std::string dir;   // a folder of hashed certificates, or ""
};

// What the lookup asks of the host; tests give their own.
struct TrustStoreProbe {
    std::function<std::optional<std::string>(const char* name)> env;
    std::function<bool(const std::string& path)> isFile;
    std::function<bool(const std::string& path)> isDir;
};

// SSL_CERT_FILE and SSL_CERT_DIR first (a variable set to a missing path is an error, not a
// reason to look elsewhere), then the usual bundles of Debian/Ubuntu, RHEL/Fedora/Amazon Linux,
// SUSE and Alpine, then their certificate folders.
Result<TrustStore> FindTrustStore(const TrustStoreProbe& probe);
// The same on this host.
Result<TrustStore> FindTrustStore();

}  // namespace gvx::uploader
