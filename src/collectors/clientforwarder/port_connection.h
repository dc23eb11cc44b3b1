#pragma once
// What one openssl probe of a coordinator port printed, as stored in
// system/clientforwarder-connectivity.json.

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace gvx::collectors::clientforwarder {

struct PortConnectionData {
    std::string CoordinatorName;
    std::string PortType;  // "client", "election" or "leader"
    std::string Hostname;
    int64_t Port = 0;  // the file's port plus 10000
    std::string OpensslOutput;
};

nlohmann::ordered_json ToJSON(const PortConnectionData& record);

}  // namespace gvx::collectors::clientforwarder
