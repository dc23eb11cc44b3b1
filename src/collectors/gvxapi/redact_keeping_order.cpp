/*
 * Redacts deployment answers in one pass over JsonTokenReader tokens, writing each token straight
 * back so member order and repeated members survive. A stack of Level records, one per open
 * container, tracks whether a comma is due and whether the container lies inside a sensitive
 * member's value. That flag passes down to every container nested in it. Only strings are
 * replaced; numbers, true, false, null and member names never are.
 */
#include "collectors/gvxapi/redact_keeping_order.h"

#include <algorithm>
#include <vector>

#include "collectors/gvxapi/redact_json_writer.h"
#include "collectors/gvxapi/redact_token_reader.h"

namespace gvx::collectors::gvxapi {

namespace {

bool isSensitive(std::string_view name) {
    const auto& keys = DeploymentRedactorKeepingOrder::sensitiveKeys;
    return std::find(keys.begin(), keys.end(), name) != keys.end();
}

}  // namespace

Result<std::string> DeploymentRedactorKeepingOrder::redact(std::string_view answer) const {
    struct Level {
        bool object;
        bool first;      // no member or element written yet
        bool redacting;  // inside the value of a sensitive member
    };
    JsonTokenReader reader(answer);
    std::string out;
    out.reserve(answer.size());
    std::vector<Level> open;
    bool redactValue = false;  // for the value after a member name

    for (;;) {
        auto token = reader.Next();
        if (!token) return token.error();
        switch (*token) {
            // The reader reports the end once the top-level value is complete, so nothing after
            // the first value is read.
            case JsonToken::EndOfInput: return out;
            case JsonToken::Name: {
                // The reader gives names only inside objects, so `open` is not empty; the comma
                // goes before the name because member values write none.
                Level& top = open.back();
                if (!top.first) out += ',';
                top.first = false;
                writeJSONString(out, reader.Text());
                out += ':';
                // A name inherits its object's flag, so values at any depth under a sensitive
                // member are redacted.
                redactValue = top.redacting || isSensitive(reader.Text());
                continue;
            }
            case JsonToken::EndObject:
            case JsonToken::EndArray:
                out += *token == JsonToken::EndObject ? '}' : ']';
                open.pop_back();
                continue;
            default: break;
        }

        // A value: an array element, a member's value or the top-level value.
        bool redacting = false;
        // A top-level value is never redacted; array elements take their array's flag and write
        // their own comma.
        if (!open.empty()) {
            Level& top = open.back();
            if (top.object) {
                redacting = redactValue;
            } else {
                if (!top.first) out += ',';
                top.first = false;
                redacting = top.redacting;
            }
        }
        switch (*token) {
            case JsonToken::BeginObject:
            case JsonToken::BeginArray: {
                bool object = *token == JsonToken::BeginObject;
                out += object ? '{' : '[';
                // In {"signing_key":{"a":["x",1]}} the object and the array both carry the flag,
                // so "x" becomes the marker and 1 stays.
                open.push_back(Level{object, true, redacting});
                break;
            }
            case JsonToken::String:
                if (redacting) {
                    out += kOrderKeepingMarker;
                } else {
                    writeJSONString(out, reader.Text());
                }
                break;
            case JsonToken::Number: writeJSONNumber(out, reader.Text()); break;
            case JsonToken::True: out += "true"; break;
            case JsonToken::False: out += "false"; break;
            case JsonToken::Null: out += "null"; break;
            default: break;
        }
    }
}

}  // namespace gvx::collectors::gvxapi
