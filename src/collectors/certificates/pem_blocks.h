#pragma once
// PEM framing: the "-----BEGIN <type>-----" ... "-----END <type>-----" blocks of a text.
// Written here rather than taken from OpenSSL's reader, which drops a block with an empty body
// without telling its type; every CERTIFICATE block, even an empty one, must be seen.

#include <optional>
#include <string>
#include <string_view>

namespace gvx::collectors::certificates {

struct PemBlock {
    std::string Type;   // the word(s) between "BEGIN " and the closing dashes
    std::string Bytes;  // the decoded body
};

// The next well-formed block of `rest`, which then holds the text after it; nullopt (and `rest`
// empty) when there is none. Text outside blocks is skipped, and so is a block whose end line
// is missing or whose body is not base64; header lines ("Key: value") before the body are ignored.
std::optional<PemBlock> DecodePEM(std::string_view& rest);

}  // namespace gvx::collectors::certificates
