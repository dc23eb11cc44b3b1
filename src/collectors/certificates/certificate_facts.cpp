/*
 * Turns DER certificate bytes into the text facts the bundle records, using OpenSSL.
 * ParseCertificate decodes exactly one certificate and owns it through X509Ptr. ReadFacts formats
 * subject and issuer with FormatName and the validity with FormatCertificateTime, and it collects
 * the DNS subject alternative names. FormatName walks the name entries in reverse. It renders each
 * attribute either by short name with an escaped UTF-8 value or by dotted OID with a hex DER
 * value. OpenSSL's error queue is cleared before parsing and after reading facts, so that stale
 * errors do not become later reasons.
 */
#include "collectors/certificates/certificate_facts.h"

#include <openssl/asn1.h>
#include <openssl/err.h>
#include <openssl/objects.h>
#include <openssl/x509v3.h>

#include <algorithm>
#include <ctime>

#include <fmt/format.h>

namespace gvx::collectors::certificates {

namespace {

// Only these attribute types get a short key; nullptr sends the caller to the dotted OID form.
const char* shortName(int nid) {
    switch (nid) {
        case NID_commonName: return "CN";
        case NID_organizationalUnitName: return "OU";
        case NID_organizationName: return "O";
        case NID_streetAddress: return "STREET";
        case NID_localityName: return "L";
        case NID_stateOrProvinceName: return "ST";
        case NID_countryName: return "C";
        case NID_postalCode: return "POSTALCODE";
        case NID_serialNumber: return "SERIALNUMBER";
        default: return nullptr;
    }
}

std::string escapeValue(std::string_view value) {
    std::string out;
    out.reserve(value.size());
    for (size_t i = 0; i < value.size(); ++i) {
        const char c = value[i];
        const bool special = c == ',' || c == '+' || c == '"' || c == '\\' || c == '<' || c == '>' || c == ';';
        const bool leading = i == 0 && (c == ' ' || c == '#');
        const bool trailing = i + 1 == value.size() && c == ' ';
        if (special || leading || trailing) out.push_back('\\');
        out.push_back(c);
    }
    return out;
}

std::string utf8Value(const ASN1_STRING* data) {
    unsigned char* utf8 = nullptr;
    // The converted buffer is allocated for the caller and freed below; on a negative result the
    // raw bytes are used unconverted.
    int n = ASN1_STRING_to_UTF8(&utf8, data);
    if (n < 0) {
        return std::string(reinterpret_cast<const char*>(ASN1_STRING_get0_data(data)),
                           static_cast<size_t>(ASN1_STRING_length(data)));
    }
    std::string out(reinterpret_cast<const char*>(utf8), static_cast<size_t>(n));
    OPENSSL_free(utf8);
    return out;
}

// "#" and the hex digits of the value's DER encoding (tag, length, content).
std::string hexEncodedValue(const ASN1_STRING* data) {
    // Wrapping the string in an ASN1_TYPE with its own tag makes i2d write the full
    // tag-length-content; if allocation or setting fails, only "#" is returned.
    ASN1_TYPE* any = ASN1_TYPE_new();
    std::string out = "#";
    if (any && ASN1_TYPE_set1(any, ASN1_STRING_type(data), data) == 1) {
        unsigned char* der = nullptr;
        int n = i2d_ASN1_TYPE(any, &der);
        // Two lowercase hex digits per byte, e.g. bytes 0c 02 41 42 give "#0c024142".
        for (int i = 0; i < n; ++i) out += fmt::format("{:02x}", der[i]);
        OPENSSL_free(der);
    }
    ASN1_TYPE_free(any);
    return out;
}

std::string formatAttribute(const X509_NAME_ENTRY* entry) {
    const ASN1_OBJECT* type = X509_NAME_ENTRY_get_object(entry);
    const ASN1_STRING* data = X509_NAME_ENTRY_get_data(entry);
    if (const char* name = shortName(OBJ_obj2nid(type))) return std::string(name) + "=" + escapeValue(utf8Value(data));
    char oid[128];
    // no_name=1 forces the dotted numeric form instead of a long name.
    int n = OBJ_obj2txt(oid, sizeof oid, type, /*no_name=*/1);
    // OBJ_obj2txt returns the full text length, which can exceed the buffer, so the copy is
    // clamped to the 127 bytes actually written; "?" marks a failure.
    std::string key = n > 0 ? std::string(oid, std::min<size_t>(static_cast<size_t>(n), sizeof oid - 1)) : "?";
    return key + "=" + hexEncodedValue(data);
}

std::string errorReason() {
    // Only the oldest queued error gives the reason; the rest of the queue is discarded.
    unsigned long code = ERR_get_error();
    ERR_clear_error();
    const char* reason = code ? ERR_reason_error_string(code) : nullptr;
    return reason ? fmt::format("malformed certificate: {}", reason) : "malformed certificate";
}

}  // namespace

Result<X509Ptr> ParseCertificate(std::string_view der) {
    // Cleared first so that errorReason sees only this parse's errors.
    ERR_clear_error();
    const auto* p = reinterpret_cast<const unsigned char*>(der.data());
    const auto* end = p + der.size();
    // d2i_X509 moves p past the bytes it consumed, which the comparison with end below uses to
    // detect trailing data.
    X509* cert = d2i_X509(nullptr, &p, static_cast<long>(der.size()));
    if (!cert) return Error(errorReason());
    // Owned before the trailing-data check so the certificate is freed on that error path too.
    X509Ptr owned(cert, X509_free);
    if (p != end) return Error("malformed certificate: trailing data");
    return owned;
}

std::string FormatName(const X509_NAME& name) {
    // Entries come least specific first; the attributes of one multi-valued RDN share a set
    // number and are joined with "+".
    std::string out;
    int nextSet = -1;
    for (int i = X509_NAME_entry_count(&name) - 1; i >= 0; --i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(&name, i);
        const int set = X509_NAME_ENTRY_set(entry);
        // A separator comes before every entry except the first one emitted: '+' when the entry
        // shares the previous entry's set number, ',' otherwise. E.g. sets 0,1,1 read backward as
        // 1,1,0 give "A2+A1,A0".
        if (i != X509_NAME_entry_count(&name) - 1) out.push_back(set == nextSet ? '+' : ',');
        out += formatAttribute(entry);
        nextSet = set;
    }
    return out;
}

std::string FormatCertificateTime(const ASN1_TIME& time) {
    std::tm tm{};
    // An unparsable time yields an empty string.
    if (ASN1_TIME_to_tm(&time, &tm) != 1) return "";
    std::string fraction;
    // Generalized time may carry a fraction after the seconds: YYYYMMDDHHMMSS.fffZ
    if (ASN1_STRING_type(&time) == V_ASN1_GENERALIZEDTIME && ASN1_STRING_length(&time) > 15) {
        std::string_view raw(reinterpret_cast<const char*>(ASN1_STRING_get0_data(&time)),
                             static_cast<size_t>(ASN1_STRING_length(&time)));
        // E.g. "20230119152855.500Z" collects "500", trims it to "5" and yields ".5"; ".000Z"
        // yields no fraction at all.
        if (raw[14] == '.' || raw[14] == ',') {
            size_t i = 15;
            while (i < raw.size() && raw[i] >= '0' && raw[i] <= '9') fraction.push_back(raw[i++]);
            while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
            if (!fraction.empty()) fraction.insert(fraction.begin(), '.');
        }
    }
    // tm_year counts from 1900 and tm_mon from 0.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}:{:02}{} +0000 UTC", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                       tm.tm_hour, tm.tm_min, tm.tm_sec, fraction);
}

CertificateFacts ReadFacts(X509& cert) {
    CertificateFacts facts;
    facts.Subject = FormatName(*X509_get_subject_name(&cert));
    facts.Issuer = FormatName(*X509_get_issuer_name(&cert));
    facts.NotBefore = FormatCertificateTime(*X509_get0_notBefore(&cert));
    facts.NotAfter = FormatCertificateTime(*X509_get0_notAfter(&cert));
    // Decodes the SAN extension into a newly allocated stack, freed below; null when the extension
    // is absent or does not decode.
    auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(&cert, NID_subject_alt_name, nullptr, nullptr));
    if (names) {
        for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
            const GENERAL_NAME* gn = sk_GENERAL_NAME_value(names, i);
            // Only DNS entries are kept; email, IP and other kinds of names are skipped.
            if (gn->type != GEN_DNS) continue;
            const ASN1_IA5STRING* dns = gn->d.dNSName;
            facts.DNSNames.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(dns)),
                                        static_cast<size_t>(ASN1_STRING_length(dns)));
        }
        GENERAL_NAMES_free(names);
    }
    // Decoding an extension can queue errors; clearing them leaves the queue empty for whatever
    // OpenSSL call comes next.
    ERR_clear_error();
    return facts;
}

}  // namespace gvx::collectors::certificates
