#pragma once
// What one collector run came to, as a value: whether it collected, was skipped or failed, the
// sentence that says so, and the error behind a skip or a failure. The command layer turns it
// into the console line (mark, sentence, elapsed time).

#include <string>

#include "base/result.h"

namespace gvx::collectors {

struct Outcome {
    enum class Status { Collected, Skipped, Failed };

    Status status = Status::Collected;
    // The console's sentence for it, without mark. Empty for a failure that has nothing to say
    // but its cause: that is shown like an unexpected failure of the collector's step.
    std::string summary;
    // Why it was skipped or failed; empty when there is nothing more to say.
    Error cause;

    static Outcome Collected(std::string summary) { return {Status::Collected, std::move(summary), Error()}; }
    static Outcome Skipped(std::string summary, Error cause = Error()) {
        return {Status::Skipped, std::move(summary), std::move(cause)};
    }
    static Outcome Failed(std::string summary, Error cause) {
        return {Status::Failed, std::move(summary), std::move(cause)};
    }
    // A failure that the collector's cause says all about.
    static Outcome Failed(Error cause) { return {Status::Failed, std::string(), std::move(cause)}; }

    friend bool operator==(const Outcome& a, const Outcome& b) {
        return a.status == b.status && a.summary == b.summary && a.cause.message() == b.cause.message();
    }
};

}  // namespace gvx::collectors
