#pragma once
// Properties every redaction result must have, checked by the unit tests on fixed inputs and by
// the fuzz targets on generated ones. Each check gives an empty string when the properties hold,
// else a description of the first one broken.

#include <cctype>
#include <cmath>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "collectors/gvxapi/redact.h"

namespace gvx::collectors::gvxapi::invariants {

// The checks name the marker and the credential variables themselves, so a rule dropped from the
// redactor's tables is noticed here rather than dropped from the checks as well.
inline constexpr std::string_view kMarker = "REDACTED";

inline bool endsWith(std::string_view s, std::string_view tail) {
    return s.size() >= tail.size() && s.substr(s.size() - tail.size()) == tail;
}

// An ACL-redacted text: everything after its first colon is the marker, or it is the marker.
inline bool aclRedacted(std::string_view s) {
    std::size_t colon = s.find(':');
    return s == kMarker || (colon != std::string_view::npos && s.substr(colon + 1) == kMarker);
}

inline std::string checkEnvElement(const std::string& element) {
    std::string_view name = std::string_view(element).substr(0, element.find('='));
    if (name == "TORVE_ALLOCATORS_SHARED_ZK" || name == "TORVE_ALLOCATORS_SHARED_ZK_ENCODED" ||
        name == "TORVE_ZK_READWRITE") {
        return aclRedacted(element) ? "" : "ZooKeeper credential survived: " + element;
    }
    if (name == "NORVANE_APM_SECRET_TOKEN") {
        std::size_t eq = element.find('=');
        bool ok = element == kMarker || (eq != std::string::npos && element.substr(eq + 1) == kMarker);
        return ok ? "" : "token survived: " + element;
    }
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool named = name == "TORVE_RUNNER_ZK_AUTH_JSON" || name == "TORVE_RUNNER_ZK_ACL_JSON";
    if (!named && (upper.find("PASSWORD") != std::string::npos || upper.find("SECRET") != std::string::npos ||
                   upper.find("TOKEN") != std::string::npos ||
                   (upper.size() >= 4 && upper.compare(upper.size() - 4, 4, "_KEY") == 0))) {
        return element == std::string(name) + "=" + std::string(kRedactedMarker) ? "" : "secret survived: " + element;
    }
    if (named) {
        std::string key = name == "TORVE_RUNNER_ZK_AUTH_JSON" ? "identity" : "id";
        std::size_t eq = element.find('=');
        if (eq == std::string::npos) return "list variable without a value: " + element;
        auto list = nlohmann::json::parse(element.substr(eq + 1), nullptr, false);
        if (list.is_discarded() || !list.is_array()) return "list variable not rewritten as a list: " + element;
        for (const auto& object : list) {
            if (!object.is_object() || !object.contains(key) || !object[key].is_string() ||
                !aclRedacted(object[key].get<std::string>())) {
                return "ZooKeeper credential survived in a list: " + element;
            }
        }
    }
    return "";
}

// Strict JSON as the JSON library reads it, except that the library ends its input at a NUL
// byte ("null\0x" would pass), while JSON text never holds a raw NUL.
inline nlohmann::json parseStrict(std::string_view text) {
    if (text.find('\0') != std::string_view::npos) return nlohmann::json(nlohmann::json::value_t::discarded);
    return nlohmann::json::parse(text, nullptr, false);
}

inline bool holdsNonFiniteNumber(const nlohmann::json& doc) {
    std::vector<const nlohmann::json*> pending{&doc};
    while (!pending.empty()) {
        const nlohmann::json& node = *pending.back();
        pending.pop_back();
        if (node.is_number_float() && !std::isfinite(node.get<double>())) return true;
        if (node.is_structured()) {
            for (const auto& e : node) pending.push_back(&e);
        }
    }
    return false;
}

// Why removeSensitiveInformation may refuse `input`, worked out from the rules of the answers
// (not from the redactor's code): not strict JSON (or a number beyond a double's range), not an
// object or null, an "env"/"Env" member that is neither null nor a list of strings, or a ZooKeeper
// auth/ACL list variable holding an object without its string member. Empty when none applies:
// the redactor must then accept the input.
inline std::string reasonToRefuse(std::string_view input) {
    auto doc = parseStrict(input);
    if (doc.is_discarded()) return "not strict JSON";
    if (holdsNonFiniteNumber(doc)) return "number beyond a double's range";
    if (doc.is_null()) return "";
    if (!doc.is_object()) return "not an object";
    std::vector<const nlohmann::json*> pending{&doc};
    while (!pending.empty()) {
        const nlohmann::json& node = *pending.back();
        pending.pop_back();
        if (node.is_array()) {
            for (const auto& e : node) pending.push_back(&e);
            continue;
        }
        if (!node.is_object()) continue;
        for (const auto& [name, value] : node.items()) {
            if (name == "access_key" || name == "secret_key") continue;  // replaced whole
            if (name != "env" && name != "Env") {
                pending.push_back(&value);
                continue;
            }
            if (value.is_null()) continue;
            if (!value.is_array()) return name + " is not a list";
            for (const auto& e : value) {
                if (!e.is_string()) return name + " holds a non-string";
                const std::string& text = e.get_ref<const std::string&>();
                std::string_view variable = std::string_view(text).substr(0, text.find('='));
                if (variable != "TORVE_RUNNER_ZK_AUTH_JSON" && variable != "TORVE_RUNNER_ZK_ACL_JSON") continue;
                if (text.find('=') == std::string::npos) continue;
                // Only a list that strict JSON reads is judged here; anything else is left to the
                // redactor's own, more lenient, reading.
                std::string value = text.substr(text.find('=') + 1);
                auto list = parseStrict(value);
                if (list.is_discarded()) return "list variable not strict JSON";
                if (holdsNonFiniteNumber(list)) return "number beyond a double's range in a list variable";
                if (!list.is_array()) continue;
                bool allObjects = true;
                for (const auto& object : list) allObjects = allObjects && object.is_object();
                if (!allObjects) continue;
                std::string key = variable == "TORVE_RUNNER_ZK_AUTH_JSON" ? "identity" : "id";
                for (const auto& object : list) {
                    if (!object.contains(key) || !object[key].is_string()) return "list object without " + key;
                }
            }
        }
    }
    return "";
}

// removeSensitiveInformation: well-formed input (see reasonToRefuse) is accepted; the result is
// JSON ending in a line feed, no credential survives, and redacting the result again changes
// nothing.
inline std::string checkFieldRedaction(std::string_view input) {
    auto result = removeSensitiveInformation(input);
    if (!result) {
        return reasonToRefuse(input).empty() ? "well-formed answer refused: " + result.error().message() : "";
    }
    const std::string& out = *result;
    if (!endsWith(out, "\n")) return "result does not end with a line feed";
    auto doc = nlohmann::json::parse(out, nullptr, false);
    if (doc.is_discarded()) return "result is not JSON: " + out;
    std::vector<const nlohmann::json*> pending{&doc};
    while (!pending.empty()) {
        const nlohmann::json& node = *pending.back();
        pending.pop_back();
        if (node.is_array()) {
            for (const auto& e : node) pending.push_back(&e);
            continue;
        }
        if (!node.is_object()) continue;
        for (const auto& [name, value] : node.items()) {
            if (name == "access_key" || name == "secret_key") {
                if (value != std::string(kMarker)) return "value of " + name + " survived: " + value.dump();
            } else if (name == "env" || name == "Env") {
                if (value.is_null()) continue;
                if (!value.is_array()) return name + " is not a list";
                for (const auto& e : value) {
                    if (!e.is_string()) return name + " holds a non-string";
                    if (auto problem = checkEnvElement(e.get<std::string>()); !problem.empty()) return problem;
                }
            } else {
                pending.push_back(&value);
            }
        }
    }
    auto again = removeSensitiveInformation(out);
    if (!again) return "redacting the result fails: " + again.error().message();
    if (*again != out) return "redacting the result changes it:\n" + out + "\n" + *again;
    return "";
}

// What the order-keeping redactor should make of a parsed document: every string inside the
// value of a sensitive member replaced by the marker.
inline void referenceOrderKeepingRedaction(nlohmann::json& doc) {
    std::vector<std::pair<nlohmann::json*, bool>> pending{{&doc, false}};
    while (!pending.empty()) {
        auto [node, redacting] = pending.back();
        pending.pop_back();
        if (node->is_string() && redacting) {
            *node = "<REDACTED>";
        } else if (node->is_array()) {
            for (auto& e : *node) pending.emplace_back(&e, redacting);
        } else if (node->is_object()) {
            for (auto& [name, value] : node->items()) {
                bool sensitive = name == "signing_key" || name == "signing_certificate";
                pending.emplace_back(&value, redacting || sensitive);
            }
        }
    }
}

// DeploymentRedactorKeepingOrder: well-formed input is accepted; the result is JSON (or empty
// for blank input), equals the reference redaction of the input, is stable under a second
// redaction and holds no sensitive string.
inline std::string checkOrderKeepingRedaction(std::string_view input) {
    DeploymentRedactorKeepingOrder redactor;
    auto result = redactor.redact(input);
    auto inputDoc = parseStrict(input);
    if (!result) {
        return inputDoc.is_discarded() ? "" : "valid JSON refused: " + result.error().message();
    }
    const std::string& out = *result;
    if (out.empty()) {
        return input.find_first_not_of(" \t\r\n") == std::string_view::npos ? ""
                                                                            : "empty result for a non-blank answer";
    }
    auto outDoc = nlohmann::json::parse(out, nullptr, false);
    if (outDoc.is_discarded()) {
        // Only a number beyond a double's range, copied as written, may stop the library here.
        if (!inputDoc.is_discarded()) return "result is not JSON: " + out;
    } else {
        nlohmann::json redacted = outDoc;
        referenceOrderKeepingRedaction(redacted);
        if (redacted != outDoc) return "a sensitive string survived: " + out;
        if (!inputDoc.is_discarded()) {
            referenceOrderKeepingRedaction(inputDoc);
            if (inputDoc != outDoc) return "result differs from the reference redaction: " + out;
        }
    }
    auto again = redactor.redact(out);
    if (!again) return "redacting the result fails: " + again.error().message();
    if (*again != out) return "redacting the result changes it:\n" + out + "\n" + *again;
    return "";
}

}  // namespace gvx::collectors::gvxapi::invariants
