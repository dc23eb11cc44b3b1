#include "collectors/gvxapi/redact_keeping_order.h"

#include <algorithm>
#include <vector>

#include "collectors/gvxapi/redact_json_writer.h"
#include "collectors/gvxapi/redact_token_reader.h"

namespace gvx::collectors::gvxapi {

namespace {

bool isSensitive(std::string_view name) {
    const auto& keys = deploymentRedactorKeepingOrder::sensitiveKeys;
    return std::find(keys.begin(), keys.end(), name) != keys.end();
}

}  // namespace

Result<std::string> deploymentRedactorKeepingOrder::redact(std::string_view answer) const {
    struct level {
        bool object;
        bool first;      // no member or element written yet
        bool redacting;  // inside the value of a sensitive member
    };
    jsonTokenReader reader(answer);
    std::string out;
    out.reserve(answer.size());
    std::vector<level> open;
    bool redactValue = false;  // for the value after a member name

    for (;;) {
        auto token = reader.Next();
        if (!token) return token.error();
        switch (*token) {
            case jsonToken::EndOfInput: return out;
            case jsonToken::Name: {
                level& top = open.back();
                if (!top.first) out += ',';
                top.first = false;
                writeJSONString(out, reader.Text());
                out += ':';
                redactValue = top.redacting || isSensitive(reader.Text());
                continue;
            }
            case jsonToken::EndObject:
            case jsonToken::EndArray:
                out += *token == jsonToken::EndObject ? '}' : ']';
                open.pop_back();
                continue;
            default: break;
        }

        // A value: an array element, a member's value or the top-level value.
        bool redacting = false;
        if (!open.empty()) {
            level& top = open.back();
            if (top.object) {
                redacting = redactValue;
            } else {
                if (!top.first) out += ',';
                top.first = false;
                redacting = top.redacting;
            }
        }
        switch (*token) {
            case jsonToken::BeginObject:
            case jsonToken::BeginArray: {
                bool object = *token == jsonToken::BeginObject;
                out += object ? '{' : '[';
                open.push_back(level{object, true, redacting});
                break;
            }
            case jsonToken::String:
                if (redacting) {
                    out += kOrderKeepingMarker;
                } else {
                    writeJSONString(out, reader.Text());
                }
                break;
            case jsonToken::Number: writeJSONNumber(out, reader.Text()); break;
            case jsonToken::True: out += "true"; break;
            case jsonToken::False: out += "false"; break;
            case jsonToken::Null: out += "null"; break;
            default: break;
        }
    }
}

}  // namespace gvx::collectors::gvxapi
