#pragma once
// A console reporter writing into a temporary file, so tests can read back exactly what the
// operator would have seen.

#include <cstdio>
#include <memory>
#include <string>

#include "helpers/console.h"

namespace gvx::testsupport {

class CapturedConsole {
public:
    CapturedConsole() : file_(std::tmpfile()), logger_(helpers::NewConsoleLogger(file_)) {}
    ~CapturedConsole() { std::fclose(file_); }
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;

    helpers::ConsoleLogger& Logger() { return *logger_; }

    std::string Text() {
        std::fflush(file_);
        std::rewind(file_);
        std::string text;
        char buf[4096];
        while (size_t n = std::fread(buf, 1, sizeof buf, file_)) text.append(buf, n);
        return text;
    }

private:
    std::FILE* file_;
    std::unique_ptr<helpers::ConsoleLogger> logger_;
};

}  // namespace gvx::testsupport
