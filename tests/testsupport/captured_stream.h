#pragma once
// A temporary file standing in for standard output or standard error, read back while a test
// runs: the text written so far, also while another thread writes (the stream's own lock is
// held while reading it back, so a write never lands in the middle of a read).

#include <cstdio>
#include <stdexcept>
#include <string>

namespace gvx::testsupport {

class CapturedStream {
public:
    CapturedStream() : file_(std::tmpfile()) {
        if (file_ == nullptr) throw std::runtime_error("tmpfile failed");
    }
    ~CapturedStream() { std::fclose(file_); }
    CapturedStream(const CapturedStream&) = delete;
    CapturedStream& operator=(const CapturedStream&) = delete;

    std::FILE* get() const { return file_; }

    std::string Text() const {
        ::flockfile(file_);
        std::fflush(file_);
        std::rewind(file_);
        std::string out;
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, file_)) > 0;) out.append(buf, n);
        std::fseek(file_, 0, SEEK_END);
        ::funlockfile(file_);
        return out;
    }

private:
    std::FILE* file_;
};

}  // namespace gvx::testsupport
