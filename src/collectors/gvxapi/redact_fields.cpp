/*
 * Redacts credentials from platform API answers. removeSensitiveInformation parses the answer, and
 * redactFields walks it with an explicit stack. It replaces access_key and secret_key values with
 * kRedactedMarker and rewrites each env or Env list of strings, then writes the result back with
 * dumpSortedJSON. Each environment string NAME=value is matched by name: known variables get their
 * rule from kEnvRules, names that look secret lose their whole value, and the rest are left
 * unchanged. A malformed env list, or a JSON-list variable whose objects lack the expected string
 * member, makes the whole redaction fail.
 */
#include "collectors/gvxapi/redact_fields.h"

#include <algorithm>
#include <array>
#include <cctype>
#include <cstdio>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "base/text.h"
#include "collectors/gvxapi/credential_variables.h"
#include "collectors/gvxapi/redact_json_document.h"
#include "collectors/gvxapi/redact_json_writer.h"
#include "console/console.h"

namespace gvx::collectors::gvxapi {

namespace {

using EnvRule = Result<std::string> (*)(std::string_view text, std::string_view marker);

Result<std::string> aclRule(std::string_view text, std::string_view marker) {
    return redactCredentialFromACL(text, marker);
}
Result<std::string> tokenRule(std::string_view text, std::string_view marker) {
    return redactCredentialFromSingleToken(text, marker);
}

// Variables holding ZooKeeper credentials or tokens, and how each is redacted.
constexpr std::array<std::pair<std::string_view, EnvRule>, 6> kEnvRules{{
    {"TORVE_ALLOCATORS_SHARED_ZK", aclRule},
    {"TORVE_ALLOCATORS_SHARED_ZK_ENCODED", aclRule},
    {"TORVE_ZK_READWRITE", aclRule},
    {"TORVE_RUNNER_ZK_AUTH_JSON", redactCredentialFromListOfAuthJSON},
    {"TORVE_RUNNER_ZK_ACL_JSON", redactCredentialFromListOfACLJSON},
    {"NORVANE_APM_SECRET_TOKEN", tokenRule},
}};

// The safety net for variables the table does not know: a name that says it holds a secret.
bool looksSecret(std::string_view name) {
    // Upper-cased first, so db_password, ApiSecret and MY_KEY all match, while KEYRING does not,
    // because _KEY is tested only as a suffix.
    std::string upper(name);
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return upper.find("PASSWORD") != std::string::npos || upper.find("SECRET") != std::string::npos ||
           upper.find("TOKEN") != std::string::npos || upper.ends_with("_KEY");
}

// Keeps only the name: FOO_TOKEN=abc becomes FOO_TOKEN= followed by the marker, and a string
// without = keeps all of its text as the name.
Result<std::string> wholeValueRule(std::string_view text, std::string_view marker) {
    std::string out(getEnvVariableName(text));
    out += '=';
    out += marker;
    return out;
}

// Whatever quotes bundle text redacts by the shared list; a rule for a name missing there would
// leak through those quotes.
static_assert(std::ranges::all_of(kEnvRules, [](const auto& rule) {
    return std::ranges::find(kCredentialVariables, rule.first) != kCredentialVariables.end();
}));

// The table is searched first, so a listed name keeps its own rule even when it also looks secret.
EnvRule ruleFor(std::string_view name) {
    for (const auto& [ruleName, rule] : kEnvRules) {
        if (ruleName == name) return rule;
    }
    if (looksSecret(name)) return wholeValueRule;
    // A null rule leaves the variable as it is.
    return nullptr;
}

void warnNotAList() { console::PrintLocked(stdout, "Warning: expected string is not a list of json objects\n"); }

std::string_view trimSpace(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\r\v\f";
    std::size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    // An all-space view gives an empty view; otherwise both ends are cut, so "  [1] " gives "[1]".
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

bool isContainer(const nlohmann::json& v) { return v.is_object() || v.is_array(); }

}  // namespace

// The text up to the first '=', or all of it when there is none.
std::string_view getEnvVariableName(std::string_view text) { return text.substr(0, text.find('=')); }

std::string redactCredentialFromATwoPartString(std::string_view text, std::string_view separator,
                                               std::string_view marker) {
    // Cuts after the first separator: "NAME=user:pw" with ":" keeps "NAME=user:" plus the marker,
    // and text without the separator becomes the marker alone, name included.
    std::size_t at = text.find(separator);
    if (at == std::string_view::npos) return std::string(marker);
    std::string out(text.substr(0, at + separator.size()));
    out += marker;
    return out;
}

std::string redactCredentialFromSingleToken(std::string_view text, std::string_view marker) {
    return redactCredentialFromATwoPartString(text, "=", marker);
}

std::string redactCredentialFromACL(std::string_view text, std::string_view marker) {
    return redactCredentialFromATwoPartString(text, ":", marker);
}

nlohmann::json getListOfJsonsFromEnvVar(std::string_view text) {
    std::size_t eq = text.find('=');
    if (eq == std::string_view::npos) {
        warnNotAList();
        return nlohmann::json::array();
    }
    // Everything after the first '=', trimmed, must be a JSON array of objects; null gives an
    // empty list without a warning, and anything else warns and gives an empty list.
    auto parsed = parseJSONDocument(trimSpace(text.substr(eq + 1)));
    if (parsed && parsed->is_null()) return nlohmann::json::array();
    if (!parsed || !parsed->is_array()) {
        warnNotAList();
        return nlohmann::json::array();
    }
    for (const auto& element : *parsed) {
        if (!element.is_object()) {
            warnNotAList();
            return nlohmann::json::array();
        }
    }
    return std::move(*parsed);
}

Result<std::string> redactCredentialFromListOfJSONAsString(std::string_view text, std::string_view key,
                                                           std::string_view marker) {
    std::string_view name = getEnvVariableName(text);
    // An unreadable value gives an empty list, so the variable is rewritten with an empty list as
    // its value.
    nlohmann::json list = getListOfJsonsFromEnvVar(text);
    for (auto& object : list) {
        auto member = object.find(std::string(key));
        if (member == object.end() || !member->is_string()) {
            return Errorf("variable {} holds an object without a string member {}", Quote(name), Quote(key));
        }
        *member = redactCredentialFromACL(member->get_ref<const std::string&>(), marker);
    }
    std::string out(name);
    out += '=';
    // Each object's member has already been cut at its first ':', so an identity of
    // "digest:user:pw" keeps "digest:" plus the marker.
    out += dumpSortedJSON(list, false);
    return out;
}

Result<std::string> redactCredentialFromListOfAuthJSON(std::string_view text, std::string_view marker) {
    return redactCredentialFromListOfJSONAsString(text, "identity", marker);
}

Result<std::string> redactCredentialFromListOfACLJSON(std::string_view text, std::string_view marker) {
    return redactCredentialFromListOfJSONAsString(text, "id", marker);
}

Status redactCredentialFromEnvVariables(nlohmann::json& list, std::string_view marker) {
    for (auto& element : list) {
        // A non-string element fails the whole list, and strings before it may already have been
        // rewritten in place.
        if (!element.is_string()) {
            return Errorf("environment variable list holds {} {} instead of a string",
                          element.is_array() || element.is_object() ? "an" : "a", element.type_name());
        }
        const std::string& text = element.get_ref<const std::string&>();
        EnvRule rule = ruleFor(getEnvVariableName(text));
        if (rule == nullptr) continue;
        auto redacted = rule(text, marker);
        if (!redacted) return redacted.error();
        element = std::move(*redacted);
    }
    return Ok();
}

Status redactFields(nlohmann::json& object) {
    // Objects and lists still to visit. Lists inside lists are visited too, so a credential
    // cannot hide from the redaction by being wrapped in an extra list.
    std::vector<nlohmann::json*> pending{&object};
    while (!pending.empty()) {
        // The reference is taken before pop_back and points into the document, not into pending,
        // so it stays valid.
        nlohmann::json& node = *pending.back();
        pending.pop_back();
        if (node.is_array()) {
            for (auto& element : node) {
                // Only objects and arrays are pushed; scalars inside lists are not examined.
                if (isContainer(element)) pending.push_back(&element);
            }
            continue;
        }
        if (!node.is_object()) continue;
        for (auto& [name, value] : node.items()) {
            // Only these two spellings match; a member named ENV is walked like any other.
            if (name == "env" || name == "Env") {
                if (value.is_null()) continue;  // a container without environment
                if (!value.is_array())
                    return Errorf("member {} holds {} instead of a list of strings", Quote(name), value.type_name());
                // A redacted env list is not walked any further.
                if (auto s = redactCredentialFromEnvVariables(value, kRedactedMarker); !s) return s;
            } else if (name == "access_key" || name == "secret_key") {
                // Replaced whatever its type, even when it is an object or null.
                value = std::string(kRedactedMarker);
            } else if (isContainer(value)) {
                pending.push_back(&value);
            }
        }
    }
    return Ok();
}

Result<std::string> removeSensitiveInformation(std::string_view answer) {
    auto document = parseJSONDocument(answer);
    if (!document) return document.error();
    // A null answer passes through as null text, with nothing to redact.
    if (document->is_null()) return std::string("null\n");
    // Arrays and scalars at the top level are refused.
    if (!document->is_object()) return Errorf("answer is a JSON {}, not an object", document->type_name());
    if (auto s = redactFields(*document); !s) return s.error();
    // The trailing newline is added after the dump.
    std::string out = dumpSortedJSON(*document, true);
    out += '\n';
    return out;
}

}  // namespace gvx::collectors::gvxapi
