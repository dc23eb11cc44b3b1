/*
 * ParseVersion peels the build part off at the first "+", then the pre-release at the first "-",
 * and reads what is left as up to three numbers into a Version. CompareVersions orders those by
 * number and then by pre-release identifiers, and Constraint::Parse builds alternatives, each a
 * list of comparisons, which Check evaluates with CompareVersions. LessThanVersion and
 * SatisfiesConstraint wrap these for plain strings.
 */
#include "base/semver.h"

#include <charconv>

#include <fmt/format.h>
#include <re2/re2.h>

#include "base/text.h"

namespace gvx {

namespace {

bool isDigits(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

bool isIdentifier(std::string_view s) {
    if (s.empty()) return false;
    for (char c : s) {
        const bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-';
        if (!ok) return false;
    }
    return true;
}

std::vector<std::string_view> split(std::string_view s, std::string_view sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    while (true) {
        const size_t at = s.find(sep, start);
        // Empty pieces are kept, so "1..2" yields an empty part that later checks reject, and an
        // empty string yields one empty part.
        parts.push_back(s.substr(start, at == std::string_view::npos ? at : at - start));
        if (at == std::string_view::npos) return parts;
        start = at + sep.size();
    }
}

std::string_view trim(std::string_view s) {
    constexpr std::string_view kSpace = " \t\n\r";
    const size_t first = s.find_first_not_of(kSpace);
    if (first == std::string_view::npos) return {};
    return s.substr(first, s.find_last_not_of(kSpace) - first + 1);
}

int compareIdentifiers(const std::string& a, const std::string& b) {
    const bool aNum = isDigits(a);
    const bool bNum = isDigits(b);
    if (aNum && bNum) {
        // Numerically, without overflow: drop leading zeros, then longer is larger.
        auto strip = [](const std::string& s) {
            // An all-zero identifier strips to empty, so "0" and "00" compare equal; after
            // stripping, "10" beats "9" by length.
            const size_t nz = s.find_first_not_of('0');
            return nz == std::string::npos ? std::string_view() : std::string_view(s).substr(nz);
        };
        const auto x = strip(a);
        const auto y = strip(b);
        if (x.size() != y.size()) return x.size() < y.size() ? -1 : 1;
        return x.compare(y) < 0 ? -1 : x.compare(y) > 0 ? 1 : 0;
    }
    // Numeric identifiers sort before alphanumeric ones; two words compare by bytes, so "RC" sorts
    // before "alpha".
    if (aNum != bNum) return aNum ? -1 : 1;
    return a < b ? -1 : a > b ? 1 : 0;
}

template <typename T>
int compareNumbers(T a, T b) {
    return a < b ? -1 : a > b ? 1 : 0;
}

}  // namespace

std::string Version::String() const {
    std::string out = fmt::format("{}.{}.{}", major, minor, patch);
    for (size_t i = 0; i < prerelease.size(); ++i) out += (i == 0 ? "-" : ".") + prerelease[i];
    if (!build.empty()) out += "+" + build;
    return out;
}

Result<Version> ParseVersion(std::string_view text) {
    auto invalid = [&] { return Errorf("invalid semantic version {}", Quote(text)); };
    std::string_view s = text;
    // Only a lowercase "v" is dropped.
    if (!s.empty() && s.front() == 'v') s.remove_prefix(1);

    Version v;
    // The build part is cut first because it may contain "-": in "1.0.0+a-b" the build is "a-b"
    // and there is no pre-release.
    if (const size_t plus = s.find('+'); plus != std::string_view::npos) {
        const auto build = s.substr(plus + 1);
        for (auto id : split(build, ".")) {
            if (!isIdentifier(id)) return invalid();
        }
        v.build = std::string(build);
        s = s.substr(0, plus);
    }
    // The first dash splits, so "1.0.0-rc-1" has the single identifier "rc-1".
    if (const size_t dash = s.find('-'); dash != std::string_view::npos) {
        for (auto id : split(s.substr(dash + 1), ".")) {
            if (!isIdentifier(id)) return invalid();
            v.prerelease.emplace_back(id);
        }
        s = s.substr(0, dash);
    }
    const auto parts = split(s, ".");
    // Missing parts stay 0: "1" is 1.0.0 and "1.2" is 1.2.0; an empty core gives one empty part
    // and fails isDigits.
    if (parts.size() > 3) return invalid();
    uint64_t* fields[] = {&v.major, &v.minor, &v.patch};
    for (size_t i = 0; i < parts.size(); ++i) {
        if (!isDigits(parts[i])) return invalid();
        auto [end, ec] = std::from_chars(parts[i].data(), parts[i].data() + parts[i].size(), *fields[i]);
        // from_chars reports out-of-range for numbers above the uint64_t maximum, which is
        // rejected here as well.
        if (ec != std::errc() || end != parts[i].data() + parts[i].size()) return invalid();
    }
    return v;
}

int CompareVersions(const Version& a, const Version& b) {
    if (int c = compareNumbers(a.major, b.major)) return c;
    if (int c = compareNumbers(a.minor, b.minor)) return c;
    if (int c = compareNumbers(a.patch, b.patch)) return c;
    // Comparing the bools gives 1 when only a is a release, -1 when only b is, and 0 when neither
    // has a pre-release.
    if (a.prerelease.empty() || b.prerelease.empty()) {
        // A release sorts after any of its pre-releases.
        return compareNumbers(a.prerelease.empty(), b.prerelease.empty());
    }
    for (size_t i = 0; i < a.prerelease.size() && i < b.prerelease.size(); ++i) {
        if (int c = compareIdentifiers(a.prerelease[i], b.prerelease[i])) return c;
    }
    // With a shared prefix the longer list wins: "rc.1" sorts before "rc.1.1".
    return compareNumbers(a.prerelease.size(), b.prerelease.size());
}

std::string StripPreReleaseSuffix(std::string_view version) {
    static const RE2 suffix("-[^.]*$");
    std::string out(version);
    RE2::Replace(&out, suffix, "");
    return out;
}

Result<bool> LessThanVersion(std::string_view a, std::string_view b) {
    // Stripping first makes "4.0.0-SNAPSHOT" and "4.0.0" equal, so neither is less than the other.
    auto va = ParseVersion(StripPreReleaseSuffix(a));
    if (!va) return va.error();
    auto vb = ParseVersion(StripPreReleaseSuffix(b));
    if (!vb) return vb.error();
    return CompareVersions(*va, *vb) < 0;
}

Result<Constraint> Constraint::Parse(std::string_view text) {
    auto invalid = [&] { return Errorf("invalid version constraint {}", Quote(text)); };
    static constexpr std::pair<std::string_view, Op> kOps[] = {
        // Two-character operators first, so ">=" is not read as ">" followed by "=...".
        {">=", Op::GreaterEqual}, {"<=", Op::LessEqual}, {"!=", Op::NotEqual},
        {">", Op::Greater},       {"<", Op::Less},       {"=", Op::Equal},
    };
    Constraint constraint;
    // Empty text still gives one alternative with one empty piece, which the empty check below
    // rejects.
    for (auto alternative : split(text, "||")) {
        std::vector<Comparison> comparisons;
        for (auto piece : split(alternative, ",")) {
            std::string_view rest = trim(piece);
            Op op = Op::Equal;
            for (const auto& [token, value] : kOps) {
                // Without an operator, op stays Equal and rest is the whole trimmed piece.
                if (rest.substr(0, token.size()) == token) {
                    op = value;
                    rest = trim(rest.substr(token.size()));
                    break;
                }
            }
            auto version = ParseVersion(rest);
            // A bare operator such as ">=" leaves rest empty and is rejected.
            if (rest.empty() || !version) return invalid();
            comparisons.push_back({op, std::move(*version)});
        }
        constraint.alternatives_.push_back(std::move(comparisons));
    }
    return constraint;
}

bool Constraint::Check(const Version& version) const {
    for (const auto& comparisons : alternatives_) {
        bool all = true;
        for (const auto& c : comparisons) {
            // A pre-release version fails any comparison against a release, so "1.2.0-rc.1" fails
            // ">= 1.0.0" even though it sorts after it.
            if (!version.prerelease.empty() && c.version.prerelease.empty()) {
                all = false;
                break;
            }
            const int cmp = CompareVersions(version, c.version);
            bool holds = false;
            switch (c.op) {
                case Op::Equal: holds = cmp == 0; break;
                case Op::NotEqual: holds = cmp != 0; break;
                case Op::Greater: holds = cmp > 0; break;
                case Op::GreaterEqual: holds = cmp >= 0; break;
                case Op::Less: holds = cmp < 0; break;
                case Op::LessEqual: holds = cmp <= 0; break;
            }
            if (!holds) {
                all = false;
                break;
            }
        }
        // The first alternative whose comparisons all hold ends the search.
        if (all) return true;
    }
    return false;
}

bool SatisfiesConstraint(std::string_view version, std::string_view constraint) {
    auto v = ParseVersion(version);
    // Unparsable input yields false, the same answer as a version outside the constraint.
    if (!v) return false;
    auto c = Constraint::Parse(constraint);
    if (!c) return false;
    return c->Check(*v);
}

}  // namespace gvx
