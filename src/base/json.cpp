/*
 * Every dump goes through one template that fixes the space indent character and replacement of
 * invalid UTF-8, then HTML-escapes the text.
 */
#include "base/json.h"

namespace gvx {

std::string EscapeHTMLInJSON(std::string text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '<': out += "\\u003c"; break;
            case '>': out += "\\u003e"; break;
            case '&': out += "\\u0026"; break;
            default: out += c;
        }
    }
    return out;
}

namespace {
template <typename J>
std::string dump(const J& value, int indent) {
    // An indent of -1 gives one line; ensure_ascii false leaves non-ASCII bytes unescaped.
    return EscapeHTMLInJSON(value.dump(indent, ' ', false, nlohmann::json::error_handler_t::replace));
}
}  // namespace

std::string DumpJSON(const nlohmann::ordered_json& value) { return dump(value, 2); }
std::string DumpJSON(const nlohmann::json& value) { return dump(value, 2); }
std::string DumpJSONCompact(const nlohmann::ordered_json& value) { return dump(value, -1); }
std::string DumpJSONCompact(const nlohmann::json& value) { return dump(value, -1); }

}  // namespace gvx
