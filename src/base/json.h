#pragma once
// The one way the program writes JSON text.

#include <string>

#include <nlohmann/json.hpp>

namespace gvx {

// Escapes "<", ">" and "&" as \u003c, \u003e and \u0026. Safe on serialised JSON text because
// those characters can only occur inside strings there.
std::string EscapeHTMLInJSON(std::string text);

// Two-space indentation, no trailing newline, HTML characters escaped. Invalid UTF-8 inside
// strings is replaced rather than thrown on.
std::string DumpJSON(const nlohmann::ordered_json& value);
std::string DumpJSON(const nlohmann::json& value);
// Compact form (one line), HTML characters escaped.
std::string DumpJSONCompact(const nlohmann::ordered_json& value);
std::string DumpJSONCompact(const nlohmann::json& value);

}  // namespace gvx
