#pragma once
// Properties of the PEM reader on any bytes, checked by its fuzz target and by the replay of
// kept inputs. Empty when they hold, else the first one broken.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "collectors/certificates/pem_blocks.h"

namespace gvx::collectors::certificates::invariants {

// Plain base64 (RFC 4648) in lines of 64 characters, as PEM writers lay it out.
inline std::string base64Lines(std::string_view bytes) {
    static constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string flat;
    for (size_t i = 0; i < bytes.size(); i += 3) {
        uint32_t v = static_cast<unsigned char>(bytes[i]) << 16;
        if (i + 1 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 1]) << 8;
        if (i + 2 < bytes.size()) v |= static_cast<unsigned char>(bytes[i + 2]);
        flat += kAlphabet[(v >> 18) & 63];
        flat += kAlphabet[(v >> 12) & 63];
        flat += i + 1 < bytes.size() ? kAlphabet[(v >> 6) & 63] : '=';
        flat += i + 2 < bytes.size() ? kAlphabet[v & 63] : '=';
    }
    std::string out;
    for (size_t i = 0; i < flat.size(); i += 64) out += flat.substr(i, 64) + "\n";
    return out;
}

// Every call consumes text, so reading ends; each block found, written out again as PEM, reads
// back as the same single block.
inline std::string checkPEM(std::string_view text) {
    std::string_view rest = text;
    size_t calls = 0;
    for (;;) {
        size_t before = rest.size();
        auto block = DecodePEM(rest);
        if (!block) {
            return rest.empty() ? "" : "no block found but text left over";
        }
        if (rest.size() >= before) return "a block was found without consuming text";
        if (++calls > text.size()) return "more blocks than bytes";
        std::string again =
            "-----BEGIN " + block->Type + "-----\n" + base64Lines(block->Bytes) + "-----END " + block->Type + "-----\n";
        std::string_view againRest = again;
        auto reread = DecodePEM(againRest);
        if (!reread) return "block of type " + block->Type + " not read back";
        if (reread->Type != block->Type || reread->Bytes != block->Bytes)
            return "block of type " + block->Type + " read back differently";
        if (DecodePEM(againRest)) return "one block read back as two";
    }
}

}  // namespace gvx::collectors::certificates::invariants
