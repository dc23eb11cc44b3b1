/*
 * Builds self-signed X.509 certificates and their private keys with OpenSSL, so a test can stand
 * up a TLS peer whose certificate is valid, expired, not yet valid or names another host.
 * CertificateParams carries the choices. MakeSelfSignedCertificate makes a key, fills a
 * certificate from the params, adds the alternative names and signs it with the same key, since
 * the certificate is its own issuer. TestCertificate holds key and certificate in shared pointers
 * that free them with OpenSSL's own calls, so copies of it share one key and one certificate.
 * CertificatePem and KeyPem turn them into PEM text through a memory BIO.
 */
#pragma once
// Self-signed certificates made in memory at test time, for stand-in TLS servers: valid,
// expired, not yet valid, or for another host name.
//
//   auto cert = gvx::testsupport::MakeSelfSignedCertificate({.commonName = "other.example",
//                                                             .notAfter = -std::chrono::hours(1)});
//   cert.CertificatePem();   // PEM text, e.g. for a file a program reads

#include <atomic>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

namespace gvx::testsupport {

struct CertificateParams {
    std::string commonName = "localhost";
    // Subject alternative names; "127.0.0.1"-like entries become IP addresses.
    std::vector<std::string> altNames = {"localhost", "127.0.0.1"};
    // Validity relative to now.
    std::chrono::seconds notBefore = -std::chrono::hours(1);
    // Offsets in seconds from the current time. A negative value moves the bound into the past, so
    // a notAfter of -1 hour gives a certificate that expired an hour ago.
    std::chrono::seconds notAfter = std::chrono::hours(24);
    // Key type: an EC P-256 key (fast to make) unless RSA is asked for.
    bool rsa = false;
};

struct TestCertificate {
    std::shared_ptr<EVP_PKEY> key;
    std::shared_ptr<X509> cert;

    std::string CertificatePem() const {
        return toPem([this](BIO* bio) { return PEM_write_bio_X509(bio, cert.get()); });
    }
    std::string KeyPem() const {
        return toPem([this](BIO* bio) {
            return PEM_write_bio_PrivateKey(bio, key.get(), nullptr, nullptr, 0, nullptr, nullptr);
        });
    }

private:
    template <typename Write>
    static std::string toPem(Write write) {
        // The memory BIO collects whatever write emits, and unique_ptr frees it on every path,
        // including the throw.
        std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
        if (!bio || write(bio.get()) != 1) throw std::runtime_error("PEM encoding failed");
        char* data = nullptr;
        // BIO_get_mem_data points data at the BIO's own buffer, so the std::string constructor
        // copies the bytes before the BIO is freed on return.
        long n = BIO_get_mem_data(bio.get(), &data);
        return std::string(data, static_cast<size_t>(n));
    }
};

inline TestCertificate MakeSelfSignedCertificate(const CertificateParams& params = {}) {
    TestCertificate out;
    // Makes a 2048-bit RSA key or a P-256 EC key; either call yields null on failure.
    EVP_PKEY* key = params.rsa ? EVP_RSA_gen(2048) : EVP_EC_gen("P-256");
    if (!key) throw std::runtime_error("key generation failed");
    // From here out owns the key, so a later throw still frees it.
    out.key.reset(key, EVP_PKEY_free);
    X509* cert = X509_new();
    if (!cert) throw std::runtime_error("X509_new failed");
    out.cert.reset(cert, X509_free);

    // Shared by every call and every thread, so each certificate made in one process gets its own
    // serial: 1, 2, 3 and so on.
    static std::atomic<long> serial{1};
    // Version value 2 means X.509 v3, which extensions such as subjectAltName need.
    X509_set_version(cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(cert), serial++);
    X509_gmtime_adj(X509_getm_notBefore(cert), static_cast<long>(params.notBefore.count()));
    X509_gmtime_adj(X509_getm_notAfter(cert), static_cast<long>(params.notAfter.count()));
    X509_set_pubkey(cert, key);
    X509_NAME* name = X509_get_subject_name(cert);
    X509_NAME_add_entry_by_txt(name, "O", MBSTRING_ASC, reinterpret_cast<const unsigned char*>("gvx tests"), -1, -1, 0);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC,
                               reinterpret_cast<const unsigned char*>(params.commonName.c_str()), -1, -1, 0);
    // Issuer is set equal to subject, which makes the certificate self-signed.
    X509_set_issuer_name(cert, name);

    if (!params.altNames.empty()) {
        std::string value;
        for (const auto& n : params.altNames) {
            if (!value.empty()) value += ",";
            const bool ip = n.find_first_not_of("0123456789.") == std::string::npos || n.find(':') != std::string::npos;
            value += (ip ? "IP:" : "DNS:") + n;
        }
        X509V3_CTX ctx;
        X509V3_set_ctx_nodb(&ctx);
        // Both issuer and subject are cert, so the extension context sees a self-signed
        // certificate.
        X509V3_set_ctx(&ctx, cert, cert, nullptr, nullptr, 0);
        X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, NID_subject_alt_name, value.c_str());
        if (!ext) throw std::runtime_error("subjectAltName failed");
        // X509_add_ext stores its own copy of the extension, so the extension is freed right
        // after.
        X509_add_ext(cert, ext, -1);
        X509_EXTENSION_free(ext);
    }
    // Signing comes last, after every field and extension is set, because the signature covers
    // them all.
    if (X509_sign(cert, key, EVP_sha256()) == 0) throw std::runtime_error("signing failed");
    return out;
}

}  // namespace gvx::testsupport
