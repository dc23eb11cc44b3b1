/*
 * Computes SHA-256 digests through OpenSSL's EVP interface and writes them as lower-case
 * hexadecimal. Sha256 keeps its OpenSSL context behind a private State, so the header needs no
 * OpenSSL types. computeDigest feeds a Sha256 with reads of up to 1 MiB until the reader reports
 * zero bytes. computeFileDigest rewinds the file first, so its digest covers the file from its
 * start.
 */
#include "uploader/digest.h"

#include <vector>

#include <openssl/evp.h>

namespace gvx::uploader {

namespace {
constexpr size_t kReadSize = 1 << 20;
}

struct Sha256::State {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~State() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : state_(std::make_unique<State>()) { EVP_DigestInit_ex(state_->ctx, EVP_sha256(), nullptr); }

Sha256::~Sha256() = default;

void Sha256::Update(std::string_view bytes) { EVP_DigestUpdate(state_->ctx, bytes.data(), bytes.size()); }

std::string Sha256::HexDigest() {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int size = 0;
    // For SHA-256 the size is 32 bytes, so the text holds 64 characters; a byte of 0xA7, for
    // example, becomes "a7".
    EVP_DigestFinal_ex(state_->ctx, digest, &size);
    static constexpr char hex[] = "0123456789abcdef";
    std::string text;
    text.reserve(size * 2);
    for (unsigned int i = 0; i < size; ++i) {
        text += hex[digest[i] >> 4];
        text += hex[digest[i] & 0xF];
    }
    return text;
}

Result<std::string> computeDigest(Reader& reader, ProgressBar* bar) {
    Sha256 sha;
    std::vector<char> buffer(kReadSize);
    for (;;) {
        auto n = reader.Read(buffer);
        if (!n) return n.error().Wrap("Failed to compute digest: {}", n.error().message());
        // A read of zero bytes ends the input, so an empty reader yields the digest of no bytes at
        // all.
        if (*n == 0) break;
        sha.Update(std::string_view(buffer.data(), *n));
        if (bar != nullptr) bar->Add(static_cast<int64_t>(*n));
    }
    return sha.HexDigest();
}

Result<std::string> computeFileDigest(UploadFile& file, ProgressBar* bar) {
    file.Rewind();
    return computeDigest(file, bar);
}

}  // namespace gvx::uploader
