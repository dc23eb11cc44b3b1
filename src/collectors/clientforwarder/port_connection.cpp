/*
 * Turns one probe record into a JSON object whose keys keep the order in which they are set here,
 * since ordered_json preserves insertion order.
 */
#include "collectors/clientforwarder/port_connection.h"

namespace gvx::collectors::clientforwarder {

nlohmann::ordered_json ToJSON(const PortConnectionData& record) {
    nlohmann::ordered_json out = nlohmann::ordered_json::object();
    out["CoordinatorName"] = record.CoordinatorName;
    out["PortType"] = record.PortType;
    out["Hostname"] = record.Hostname;
    out["Port"] = record.Port;
    out["OpensslOutput"] = record.OpensslOutput;
    return out;
}

}  // namespace gvx::collectors::clientforwarder
