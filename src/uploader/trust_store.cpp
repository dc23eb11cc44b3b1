#include "uploader/trust_store.h"

#include <sys/stat.h>

#include <cstdlib>

namespace gvx::uploader {

namespace {

constexpr const char* kBundles[] = {
    "/etc/ssl/certs/ca-certificates.crt",                 // Debian, Ubuntu, Alpine
    "/etc/pki/ca-trust/extracted/pem/tls-ca-bundle.pem",  // RHEL, Rocky, Fedora, Amazon Linux
    "/etc/pki/tls/certs/ca-bundle.crt",                   // the same families, older releases
    "/var/lib/ca-certificates/ca-bundle.pem",             // SUSE
    "/etc/ssl/ca-bundle.pem",                             // SUSE, older releases
    "/etc/ssl/cert.pem",                                  // Alpine
};
constexpr const char* kFolders[] = {
    "/etc/ssl/certs",                    // Debian, Ubuntu, SUSE, Alpine
    "/var/lib/ca-certificates/openssl",  // SUSE
};

bool hasMode(const std::string& path, mode_t type) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && (st.st_mode & S_IFMT) == type;
}

}  // namespace

Result<TrustStore> FindTrustStore(const TrustStoreProbe& probe) {
    TrustStore store;
    auto file = probe.env("SSL_CERT_FILE");
    auto dir = probe.env("SSL_CERT_DIR");
    if (file && !file->empty()) {
        if (!probe.isFile(*file)) return Errorf("SSL_CERT_FILE={} is not a file of CA certificates", *file);
        store.file = *file;
    }
    if (dir && !dir->empty()) {
        if (!probe.isDir(*dir)) return Errorf("SSL_CERT_DIR={} is not a folder of CA certificates", *dir);
        store.dir = *dir;
    }
    if (!store.file.empty() || !store.dir.empty()) return store;

    for (const char* path : kBundles) {
        if (probe.isFile(path)) return TrustStore{path, ""};
    }
    // A folder alone holds certificates only when the host's tools hashed them into it; the
    // bundles above are tried first for that reason.
    for (const char* path : kFolders) {
        if (probe.isDir(path)) return TrustStore{"", path};
    }
    return Error(
        "no trust store found: no CA certificate bundle at the usual places of this system; "
        "set SSL_CERT_FILE to a file of CA certificates (or SSL_CERT_DIR to a folder of them)");
}

Result<TrustStore> FindTrustStore() {
    TrustStoreProbe host{
        [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            if (value == nullptr) return std::nullopt;
            return std::string(value);
        },
        [](const std::string& path) { return hasMode(path, S_IFREG); },
        [](const std::string& path) { return hasMode(path, S_IFDIR); },
    };
    return FindTrustStore(host);
}

}  // namespace gvx::uploader
