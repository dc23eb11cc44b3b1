/*
 * Implements the run configuration's own helpers and its role as the host. Bundle and log paths
 * both derive from Basepath and DiagnosticFilename, so these must be set before SetupLogging,
 * InitializeTar or FinalizeTar run, and InitializeTar must come before FinalizeTar. Every World
 * operation goes through host(), which needs World set, as Initialize does, and throws when it is
 * not instead of touching a null pointer.
 */
#include "config/config.h"

#include <ctime>

#include <fmt/format.h>

#include "base/path.h"

namespace gvx::config {

namespace {
// Resolves the World member for every forwarder below; a Config used as a host before World is set
// throws std::logic_error rather than dereferencing null.
world::World& host(const world::WorldPtr& w) {
    if (!w) throw std::logic_error("the run's host is not set");
    return *w;
}
}  // namespace

Config Config::New() {
    Config c;
    c.StartTime = std::chrono::system_clock::now();
    return c;
}

std::string Config::DiagnosticTarFilePath() const { return JoinPath({Basepath, DiagnosticFilename + ".tar.gz"}); }

std::string Config::DiagnosticLogFilePath() const { return JoinPath({Basepath, DiagnosticFilename + ".log"}); }

std::string Config::diagDate() const {
    std::time_t t = std::chrono::system_clock::to_time_t(StartTime);
    std::tm local{};
    // localtime_r fills a caller-owned tm, so concurrent callers share no static buffer. tm_year
    // counts from 1900 and tm_mon from 0, hence the additions; each field after the year is
    // zero-padded to two digits, so month index 8 prints as 09.
    localtime_r(&t, &local);
    return fmt::format("-{}{:02d}{:02d}-{:02d}{:02d}{:02d}", local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
                       local.tm_hour, local.tm_min, local.tm_sec);
}

Status Config::SetupLogging(world::FileSystem& fs) {
    auto logging = logging::Logging::New(fs, DiagnosticLogFilePath());
    // On failure Logging keeps its previous value, so NewLogger goes on handing out the pre-log
    // logger.
    if (!logging) return logging.error();
    Logging = *logging;
    return Ok();
}

Status Config::InitializeTar() {
    // The bundle is created through this Config, so its file operations reach the host by the
    // forwarders below and need World set.
    auto tarball = store::tar::createNewTar(*this, DiagnosticTarFilePath());
    if (!tarball) return tarball.error();
    Store = store::tar::SugaredTarwriter(*tarball, DiagnosticFilename);
    return Ok();
}

Status Config::FinalizeTar() {
    // Without a bundle from InitializeTar there is nothing to finish; otherwise the log at
    // DiagnosticLogFilePath() is stored as DiagnosticFilename/gvx-diagnostics.log inside the
    // bundle.
    if (!Store.Tarball()) return Error("the bundle was never created");
    return Store.Tarball()->Finalize(Logging.get(), *this, DiagnosticLogFilePath(),
                                     JoinPath({DiagnosticFilename, "gvx-diagnostics.log"}));
}

logging::Logger Config::NewLogger(std::string name) const {
    // Before SetupLogging succeeds, a default-constructed Logger is returned.
    return Logging ? Logging->NewLogger(std::move(name)) : logging::Logger();
}

void Config::Sync() const {
    if (Logging) Logging->Sync();
}

Status Config::Chmod(const std::string& path, uint32_t mode) { return host(World).Chmod(path, mode); }
Status Config::Chown(const std::string& path, int uid, int gid) { return host(World).Chown(path, uid, gid); }
Status Config::Chtimes(const std::string& path, world::TimePoint atime, world::TimePoint mtime) {
    return host(World).Chtimes(path, atime, mtime);
}
Result<world::FilePtr> Config::Create(const std::string& path) { return host(World).Create(path); }
world::CommandOutput Config::ExecWithCombinedOutput(const std::string& name, const std::vector<std::string>& args) {
    return host(World).ExecWithCombinedOutput(name, args);
}
world::CommandOutput Config::ExecWithCombinedOutputTimeout(const std::string& name,
                                                           const std::vector<std::string>& args,
                                                           std::chrono::nanoseconds timeout) {
    return host(World).ExecWithCombinedOutputTimeout(name, args, timeout);
}
world::HttpClientPtr Config::HTTPClient() { return host(World).HTTPClient(); }
Status Config::Mkdir(const std::string& path, uint32_t perm) { return host(World).Mkdir(path, perm); }
Status Config::MkdirAll(const std::string& path, uint32_t perm) { return host(World).MkdirAll(path, perm); }
std::string Config::Name() const { return host(World).Name(); }
Result<world::DockerClientPtr> Config::NewClientWithOpts(const world::DockerClientOptions& options) {
    return host(World).NewClientWithOpts(options);
}
Result<world::FilePtr> Config::Open(const std::string& path) { return host(World).Open(path); }
Result<world::FilePtr> Config::OpenFile(const std::string& path, int flags, uint32_t perm) {
    return host(World).OpenFile(path, flags, perm);
}
Status Config::Remove(const std::string& path) { return host(World).Remove(path); }
Status Config::RemoveAll(const std::string& path) { return host(World).RemoveAll(path); }
Status Config::Rename(const std::string& oldPath, const std::string& newPath) {
    return host(World).Rename(oldPath, newPath);
}
Status Config::RenameNoReplace(const std::string& oldPath, const std::string& newPath) {
    return host(World).RenameNoReplace(oldPath, newPath);
}
Result<world::FileInfo> Config::Stat(const std::string& path) { return host(World).Stat(path); }
// These four go through the world helpers that apply the host reading rules to the World member,
// not through a World method of the same name.
Result<world::FileInfo> Config::Lstat(const std::string& path) { return world::Lstat(host(World), path); }
Result<std::string> Config::Readlink(const std::string& path) { return world::Readlink(host(World), path); }
Result<std::string> Config::RealPath(const std::string& path) { return world::RealPath(host(World), path); }
Result<world::FilePtr> Config::OpenRegular(const std::string& path, const world::FileInfo& seen) {
    return world::OpenHostFile(host(World), path, seen);
}

}  // namespace gvx::config
