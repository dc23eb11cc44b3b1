/*
 * Builds release Metadata from given texts or from macros fixed at build time, adding the compiler
 * version and CPU architecture detected while compiling. The result is rendered either as ordered
 * JSON or as the multi-line `version` text. Each macro falls back to a default when the build does
 * not define it. A build date that does not parse leaves BuildTime unset, and both outputs then
 * print the year-1 zero time.
 */
#include "release/metadata.h"

#include <fmt/format.h>

#include "base/time_format.h"

#ifndef GVX_BUILD_VERSION
#define GVX_BUILD_VERSION "1.1.2"
#endif
#ifndef GVX_BUILD_PLATFORM_VERSION
#define GVX_BUILD_PLATFORM_VERSION "4.0.0-SNAPSHOT"
#endif
#ifndef GVX_BUILD_COMMIT
#define GVX_BUILD_COMMIT ""
#endif
#ifndef GVX_BUILD_DATE
#define GVX_BUILD_DATE ""
#endif

namespace gvx::release {

namespace {

// Clang is tested first because it also defines __GNUC__; for GCC the parts are joined, e.g.
// "12.2.0".
std::string toolchainVersion() {
#if defined(__clang__)
    return __clang_version__;
#elif defined(__GNUC__)
    return fmt::format("{}.{}.{}", __GNUC__, __GNUC_MINOR__, __GNUC_PATCHLEVEL__);
#else
    return "unknown";
#endif
}

// Targets not listed, big-endian ppc64 among them, give "unknown".
std::string architecture() {
#if defined(__x86_64__)
    return "amd64";
#elif defined(__aarch64__)
    return "arm64";
#elif defined(__i386__)
    return "386";
#elif defined(__arm__)
    return "arm";
#elif defined(__powerpc64__) && __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    return "ppc64le";
#elif defined(__s390x__)
    return "s390x";
#else
    return "unknown";
#endif
}

// "Wed Mar 05 02:06:11 2025 UTC"; the zero time prints as "Mon Jan 01 00:00:00 0001 UTC".
std::string builtText(const std::optional<SysNanos>& t) {
    using namespace std::chrono;
    if (!t) return "Mon Jan 01 00:00:00 0001 UTC";
    static const char* weekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    // Flooring to days gives midnight, so *t - day is the time of day, and flooring to seconds
    // drops the fraction: 02:06:11.7 prints as 02:06:11.
    auto day = floor<days>(*t);
    year_month_day ymd{day};
    hh_mm_ss hms{floor<seconds>(*t - day)};
    // c_encoding counts Sunday as 0, matching the weekdays array, and months are 1-based, hence
    // the minus one.
    return fmt::format("{} {} {:02d} {:02d}:{:02d}:{:02d} {:04d} UTC", weekdays[weekday(day).c_encoding()],
                       months[static_cast<unsigned>(ymd.month()) - 1], static_cast<unsigned>(ymd.day()),
                       hms.hours().count(), hms.minutes().count(), hms.seconds().count(), static_cast<int>(ymd.year()));
}

}  // namespace

// Only Clang is told apart; every other compiler gets the label "GCC", even when toolchainVersion
// reports "unknown".
std::string ToolchainName() {
#if defined(__clang__)
    return "Clang";
#else
    return "GCC";
#endif
}

Metadata NewMetadata(const std::string& buildDate, const std::string& revision, const std::string& platformVersion,
                     std::vector<std::string> args) {
    Metadata m;
    m.Version = GVX_BUILD_VERSION;
    m.GVXVersion = platformVersion;
    m.CommitHash = revision;
    m.BuildTime = ParseRFC3339(buildDate);
    m.ToolchainVersion = toolchainVersion();
    m.Architecture = architecture();
    m.CmdLine = std::move(args);
    return m;
}

Metadata NewMetadata(int argc, char** argv) {
    // Copies argv[0] through argv[argc-1] into strings.
    return NewMetadata(GVX_BUILD_DATE, GVX_BUILD_COMMIT, GVX_BUILD_PLATFORM_VERSION,
                       std::vector<std::string>(argv, argv + argc));
}

nlohmann::ordered_json ToJSON(const Metadata& m) {
    nlohmann::ordered_json j;
    j["Version"] = m.Version;
    j["GVXVersion"] = m.GVXVersion;
    j["CommitHash"] = m.CommitHash;
    // An unset BuildTime is written as the fixed zero-time text instead of being formatted.
    j["BuildTime"] = m.BuildTime ? FormatRFC3339(*m.BuildTime) : "0001-01-01T00:00:00Z";
    j["ToolchainVersion"] = m.ToolchainVersion;
    j["Architecture"] = m.Architecture;
    j["CmdLine"] = m.CmdLine;
    return j;
}

std::string VersionText(const Metadata& m) {
    return fmt::format(
        "gvx-diagnostics\n\tVersion:\t{}\n\tGVX Version:\t{}\n\tGit Commit:\t{}\n\tBuilt:\t\t{}\n\t{} Version:\t{}\n"
        "\tArchitecture:\t{}\n",
        m.Version, m.GVXVersion, m.CommitHash, builtText(m.BuildTime), ToolchainName(), m.ToolchainVersion,
        m.Architecture);
}

}  // namespace gvx::release
