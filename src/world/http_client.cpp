/*
 * HTTP header helpers that treat names case-insensitively: a request's headers are set or looked
 * up by name, and a response's headers are looked up by name.
 */
#include "world/http_client.h"

#include <strings.h>

namespace gvx::world {

// Replaces the name and value of the first entry whose name matches case-insensitively, keeping
// its position, so "content-type" then "Content-Type" leaves one entry spelled "Content-Type";
// with no match the pair is appended.
void HttpRequest::SetHeader(const std::string& name, const std::string& value) {
    for (auto& [n, v] : headers) {
        if (strcasecmp(n.c_str(), name.c_str()) == 0) {
            n = name;
            v = value;
            return;
        }
    }
    headers.emplace_back(name, value);
}

std::optional<std::string> HttpRequest::Header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    }
    return std::nullopt;
}

std::optional<std::string> HttpResponse::Header(const std::string& name) const {
    for (const auto& [n, v] : headers) {
        if (strcasecmp(n.c_str(), name.c_str()) == 0) return v;
    }
    return std::nullopt;
}

}  // namespace gvx::world
