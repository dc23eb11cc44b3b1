#pragma once
// Semantic versions: parsing, precedence and constraints such as ">= 2.0.0, < 2.4.0 || >= 3.1".

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace gvx {

struct Version {
    uint64_t major = 0;
    uint64_t minor = 0;
    uint64_t patch = 0;
    std::vector<std::string> prerelease;  // dot-separated identifiers after "-"
    std::string build;                    // after "+"; plays no part in precedence

    // "major.minor.patch[-prerelease][+build]"
    std::string String() const;
};

// Accepts a leading "v", one to three numeric parts (missing ones count as 0), then an optional
// pre-release ("-rc.1") and build part ("+abc").
Result<Version> ParseVersion(std::string_view text);

// Precedence: major, minor, patch numerically; a pre-release sorts before its release;
// pre-release identifiers compare numerically when both are numbers, numbers before words,
// and a shorter list of equal identifiers first. Returns <0, 0 or >0.
int CompareVersions(const Version& a, const Version& b);

// Removes a trailing pre-release part that contains no "." (the first match of "-[^.]*$"):
// 4.0.0-SNAPSHOT and 3.7.0-latest lose it, 4.0.0-alpha.1 keeps it.
std::string StripPreReleaseSuffix(std::string_view version);

// Whether version a is earlier than b, both with StripPreReleaseSuffix applied first. The error
// of the first text that does not parse.
Result<bool> LessThanVersion(std::string_view a, std::string_view b);

// A parsed constraint: alternatives separated by "||", any of which may hold, each a list of
// comparisons separated by "," that must all hold. A comparison is an operator (>=, >, <=, <,
// =, !=; none means =) and a version. A version with a pre-release part satisfies a comparison
// only when the comparison's version has one too.
class Constraint {
public:
    enum class Op { Equal, NotEqual, Greater, GreaterEqual, Less, LessEqual };
    struct Comparison {
        Op op;
        Version version;
    };

    static Result<Constraint> Parse(std::string_view text);
    bool Check(const Version& version) const;

private:
    std::vector<std::vector<Comparison>> alternatives_;
};

// False when either text does not parse.
bool SatisfiesConstraint(std::string_view version, std::string_view constraint);

}  // namespace gvx
