/*
 * Serializes host and file certificate records as ordered JSON objects whose members keep
 * insertion order: the identifying fields first, then the facts shared through addFacts.
 */
#include "collectors/certificates/certificate_records.h"

namespace gvx::collectors::certificates {

namespace {

void addFacts(nlohmann::ordered_json& out, const CertificateFacts& facts) {
    out["Subject"] = facts.Subject;
    out["Issuer"] = facts.Issuer;
    out["NotBefore"] = facts.NotBefore;
    out["NotAfter"] = facts.NotAfter;
    // An empty list becomes JSON null rather than []; e.g. a certificate without SANs gives
    // "DNSNames":null.
    out["DNSNames"] = facts.DNSNames.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(facts.DNSNames);
}

}  // namespace

nlohmann::ordered_json ToJSON(const HostCertificate& record) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["Hostname"] = record.Hostname;
    out["Port"] = record.Port;
    addFacts(out, record.Facts);
    return out;
}

nlohmann::ordered_json ToJSON(const FileCertificate& record) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["Filename"] = record.Filename;
    addFacts(out, record.Facts);
    return out;
}

}  // namespace gvx::collectors::certificates
