#pragma once
// A console reporter writing into a captured stream, so tests can read back exactly what the
// operator would have seen.

#include <memory>
#include <string>

#include "console/console.h"
#include "testsupport/captured_stream.h"

namespace gvx::testsupport {

class CapturedConsole {
public:
    CapturedConsole() : logger_(console::NewConsoleLogger(stream_.get())) {}
    CapturedConsole(const CapturedConsole&) = delete;
    CapturedConsole& operator=(const CapturedConsole&) = delete;

    console::ConsoleLogger& Logger() { return *logger_; }
    std::string Text() { return stream_.Text(); }

private:
    CapturedStream stream_;
    std::unique_ptr<console::ConsoleLogger> logger_;
};

}  // namespace gvx::testsupport
