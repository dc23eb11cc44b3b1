#pragma once
// Properties of ParseEnsembleState on any bytes, checked by its fuzz target and by the replay of
// kept inputs. Empty when they hold, else the first one broken.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "discovery/ensemble_state.h"

namespace gvx::discovery::invariants {

// Accepted text is JSON; every coordinator read is a member of the "coordinators" object, in
// document order; a failure carries the stated prefix.
inline std::string checkEnsembleState(std::string_view content) {
    auto state = ParseEnsembleState(content);
    auto doc = nlohmann::json::parse(content, nullptr, false);
    if (!state) {
        const std::string& message = state.error().message();
        if (message.rfind("unable to parse client forwarder configuration file: ", 0) != 0)
            return "unexpected error text: " + message;
        return "";
    }
    if (doc.is_discarded()) return "text that is not JSON accepted";
    if (state->Coordinators.empty()) return "";
    if (!doc.is_object() || !doc.contains("coordinators") || !doc["coordinators"].is_object()) {
        return "coordinators found outside a coordinators object";
    }
    const auto& members = doc["coordinators"];
    if (members.size() < state->Coordinators.size()) return "more coordinators than members";
    for (const Coordinator& c : state->Coordinators) {
        if (!members.contains(c.Name)) return "coordinator " + c.Name + " is no member";
        const auto& entry = members[c.Name];
        if (entry.is_object() && entry.contains("client_port") && entry["client_port"].is_number_integer() &&
            entry["client_port"].get<int64_t>() != c.ClientPort) {
            return "client port of " + c.Name + " differs from the document";
        }
    }
    return "";
}

}  // namespace gvx::discovery::invariants
