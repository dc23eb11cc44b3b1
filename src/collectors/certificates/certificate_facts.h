#pragma once
// What the bundle keeps of one X.509 certificate: names, validity and DNS names, as text.

#include <openssl/x509.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace gvx::collectors::certificates {

struct CertificateFacts {
    std::string Subject;
    std::string Issuer;
    std::string NotBefore;
    std::string NotAfter;
    std::vector<std::string> DNSNames;  // empty: the certificate has none
};

using X509Ptr = std::shared_ptr<X509>;

// Parses one DER-encoded certificate; bytes after it are an error.
Result<X509Ptr> ParseCertificate(std::string_view der);

CertificateFacts ReadFacts(X509& cert);

// RFC 2253 one-line form, most specific attribute first (all attributes in reverse order): CN, OU, O, STREET, L, ST, C,
// POSTALCODE and SERIALNUMBER by name, other types as dotted numbers with the value as
// "#" and the hex of its encoding. Values are UTF-8, special characters backslash-escaped.
std::string FormatName(const X509_NAME& name);

// "2023-01-19 15:28:55 +0000 UTC"; a fraction of a second only when not zero.
std::string FormatCertificateTime(const ASN1_TIME& time);

}  // namespace gvx::collectors::certificates
