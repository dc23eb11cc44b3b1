#pragma once
// The records of system/certificates.ndjson.

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "collectors/certificates/certificate_facts.h"

namespace gvx::collectors::certificates {

// The certificate the API endpoint presented.
struct HostCertificate {
    std::string Hostname;
    std::string Port;  // decimal text of the port probed
    CertificateFacts Facts;
};

// One certificate of a PEM file below the storage folder.
struct FileCertificate {
    std::string Filename;
    CertificateFacts Facts;
};

// Members in the record's order; DNSNames null when there are none.
nlohmann::ordered_json ToJSON(const HostCertificate& record);
nlohmann::ordered_json ToJSON(const FileCertificate& record);

}  // namespace gvx::collectors::certificates
