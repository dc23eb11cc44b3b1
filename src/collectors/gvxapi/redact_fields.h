#pragma once
// Redaction by field name and by environment-variable name, for the snapshot repository and
// container-set answers of the platform API. The rewritten answer is pretty-printed with members
// sorted by name.

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "base/result.h"

namespace gvx::collectors::gvxapi {

inline constexpr std::string_view kRedactedMarker = "REDACTED";

// The Cleanup step: parses the answer as one JSON object (or null), redacts it with
// redactFields and writes it with two blanks of indentation and a final line feed.
Result<std::string> removeSensitiveInformation(std::string_view answer);

// Rewrites an object in place: "access_key" and "secret_key" values become "REDACTED", "env" and
// "Env" lists are redacted per variable, and every object or list below is visited in turn.
Status redactFields(nlohmann::json& object);

// Rewrites a list of "NAME=value" strings in place, each by the rule for its variable name.
Status redactCredentialFromEnvVariables(nlohmann::json& list, std::string_view marker);

// The text before the first "=", or the whole text.
std::string_view getEnvVariableName(std::string_view text);
// The JSON list of objects after the first "="; empty (with a warning line on standard output)
// when there is no "=" or the value is not such a list.
nlohmann::json getListOfJsonsFromEnvVar(std::string_view text);

// Everything up to and including the first `separator`, then `marker`; `marker` alone when
// there is no separator.
std::string redactCredentialFromATwoPartString(std::string_view text, std::string_view separator,
                                               std::string_view marker);
std::string redactCredentialFromSingleToken(std::string_view text, std::string_view marker);
std::string redactCredentialFromACL(std::string_view text, std::string_view marker);

// "NAME=" and the variable's list of objects, compact and sorted, with the string under `key`
// of each object redacted by the ACL rule. Fails when an object lacks a string under `key`.
Result<std::string> redactCredentialFromListOfJSONAsString(std::string_view text, std::string_view key,
                                                           std::string_view marker);
Result<std::string> redactCredentialFromListOfAuthJSON(std::string_view text, std::string_view marker);
Result<std::string> redactCredentialFromListOfACLJSON(std::string_view text, std::string_view marker);

}  // namespace gvx::collectors::gvxapi
