// Whole runs of the program on a host that works against it: a full disk, a bundle name taken
// in advance, an interrupt, a console that goes away, an upload service that refuses, and the
// password kept from the programs the run starts.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <random>
#include <regex>
#include <sstream>
#include <thread>

#include "config/support/stand_in_coordinator.h"
#include "testsupport/subprocess.h"
#include "testsupport/temp_dir.h"

extern char** environ;

namespace gvx::cmd {
namespace {

namespace fs = std::filesystem;
using ::testing::AllOf;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;
using testsupport::RunProcess;

std::string readAll(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

void writeExecutable(const fs::path& path, const std::string& script) {
    std::ofstream(path) << script;
    fs::permissions(path, fs::perms::owner_all | fs::perms::group_read | fs::perms::others_read);
}

// The environment of this process with `changes` applied (an empty value removes the name).
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& changes) {
    std::map<std::string, std::string> merged;
    for (char** e = environ; *e; ++e) {
        std::string entry(*e);
        auto eq = entry.find('=');
        if (eq != std::string::npos) merged[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [k, v] : changes) {
        if (v.empty())
            merged.erase(k);
        else
            merged[k] = v;
    }
    std::vector<std::string> out;
    for (const auto& [k, v] : merged) out.push_back(k + "=" + v);
    return out;
}

std::vector<char*> pointers(std::vector<std::string>& strings) {
    std::vector<char*> p;
    for (auto& s : strings) p.push_back(s.data());
    p.push_back(nullptr);
    return p;
}

// Starts argv on a new pseudo-terminal (of `size` when given); returns the child and sets
// `master` to the terminal's side the test reads and writes.
pid_t startOnTerminal(std::vector<char*>& argv, std::vector<char*>& envp, int& master, winsize* size = nullptr) {
    pid_t pid = ::forkpty(&master, nullptr, nullptr, size);
    if (pid == 0) {
        ::execve(argv[0], argv.data(), envp.data());
        ::_exit(127);
    }
    return pid;
}

// Appends what the terminal shows to `shown` until `done` holds, the terminal closes or a
// minute has passed.
void readTerminalUntil(int master, std::string& shown, const std::function<bool(const std::string&)>& done) {
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done(shown) && std::chrono::steady_clock::now() < until) {
        pollfd p{master, POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) continue;
        char buf[4096];
        ssize_t n = ::read(master, buf, sizeof buf);
        if (n <= 0) return;
        shown.append(buf, static_cast<size_t>(n));
    }
}

// Waits for `pid` at most `bound`; the exit status (128 + signal), or -1 when it still runs.
int waitBounded(pid_t pid, std::chrono::seconds bound) {
    auto until = std::chrono::steady_clock::now() + bound;
    while (std::chrono::steady_clock::now() < until) {
        int wstatus = 0;
        pid_t done = ::waitpid(pid, &wstatus, WNOHANG);
        if (done == pid) return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return -1;
}

// A process that is gone, or a zombie nobody has reaped yet.
bool ended(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text)) return true;
    auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'Z';
}

// A storage folder with the runner "runner-a" and a service log, an output folder, and a folder
// of programs put first on PATH to stand in for host commands the run starts.
class RunOutcome : public ::testing::Test {
protected:
    RunOutcome() {
        storage.Mkdir("runner-a/services/runners/containers/docker");
        storage.WriteFile("runner-a/services/proxy/logs/proxy.log", "a proxy record\n");
    }

    std::vector<std::string> Args(std::vector<std::string> more = {}) const {
        std::vector<std::string> args{"run", "-f", storage.path(), "-t", output.path(), "--disableApiCalls"};
        args.insert(args.end(), more.begin(), more.end());
        return args;
    }
    std::string PathWithFakes() const { return programs.path() + ":" + std::getenv("PATH"); }

    std::vector<std::string> OutputNames() const {
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(output.path())) names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    fs::path Find(const std::string& extension) const {
        for (const auto& e : fs::directory_iterator(output.path())) {
            if (e.path().string().ends_with(extension)) return e.path();
        }
        return {};
    }

    // `mib` mebibytes of random bytes as a service log: they do not compress, so the bundle needs
    // at least that much room and is written in at least that many writes.
    void PlantIncompressibleLog(unsigned seed, int mib) {
        std::string noise(static_cast<std::size_t>(mib) << 20, '\0');
        std::mt19937 rng(seed);
        for (char& c : noise) c = static_cast<char>(rng());
        storage.WriteFile("runner-a/services/proxy/logs/big.log", noise);
    }

    // An upload service that accepts every request and counts them.
    struct CountingUploads {
        CountingUploads() {
            server.Http().set_pre_routing_handler([this](const httplib::Request&, httplib::Response& res) {
                ++requests;
                res.status = 200;
                return httplib::Server::HandlerResponse::Handled;
            });
            server.Start();
        }
        std::atomic<int> requests{0};
        testsupport::StandInServer server{testsupport::StandInServer::PlainHttp{}};
    };

    testsupport::TempDir storage{"gvx-storage"};
    testsupport::TempDir output{"gvx-output"};
    testsupport::TempDir programs{"gvx-programs"};
};

// A 64 KiB file system as the temporary folder fills up while the bundle is written: the run
// says so in place of "Finished creating file", ends with status 1, uploads nothing and leaves
// nothing at the bundle's name. The mount lives in a private mount namespace, so the listing
// is taken inside it.
TEST_F(RunOutcome, FullTemporaryFolderEndsWithTheCauseAndNoBundle) {
    PlantIncompressibleLog(3, 1);
    CountingUploads uploads;

    std::string command =
        "mount -t tmpfs -o size=64k tmpfs \"$1\" || exit 99; shift; \"$@\"; echo \"status=$?\"; "
        "ls -A \"$0\"";
    std::vector<std::string> args{"-m",    "--propagation", "private",     "sh",      "-c",
                                  command, output.path(),   output.path(), GVX_BINARY};
    for (auto& a : Args({"-U", "up-1"})) args.push_back(a);
    auto r = RunProcess("/usr/bin/unshare", args, {{"GVX_UPLOAD_URL", uploads.server.BaseUrl()}});
    ASSERT_THAT(r.out, Not(HasSubstr("status=99"))) << r.err;

    EXPECT_THAT(r.out, HasSubstr("status=1\n")) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("✕ Failed creating file: " + output.path() + "/gvxdiag-runner-a-"));
    EXPECT_THAT(r.out, HasSubstr(".tar.gz, got error 'write " + output.path() + "/gvxdiag-runner-a-"));
    EXPECT_THAT(r.out, HasSubstr(": no space left on device'\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("Finished creating file")));
    EXPECT_THAT(r.out, Not(HasSubstr("Upload ID")));
    EXPECT_EQ(uploads.requests.load(), 0);
    // The listing inside the namespace: only the diagnostic log is left.
    std::string listing = r.out.substr(r.out.find("status=1\n") + 9);
    EXPECT_THAT(listing, ::testing::MatchesRegex("gvxdiag-runner-a-[0-9]{8}-[0-9]{6}\\.log\n")) << listing;
}

// A bundle whose disk fails (a write from the first or the fourth on, or the close of the
// finished file; the folder is shown through FUSE with that fault): the run names the cause in
// place of "Finished creating file", ends with status 1, uploads nothing, and leaves neither a
// file at the bundle's name nor its temporary file; the diagnostic log is kept.
TEST_F(RunOutcome, ABundleWhoseDiskFailsEndsWithTheCauseAndLeavesNoBundle) {
    PlantIncompressibleLog(5, 4);
    CountingUploads uploads;

    struct Case {
        std::string fault;
        std::string error;  // the start of the cause, after the temporary file's path
    };
    const Case cases[] = {
        {"write:1", "write "},
        {"write:4", "write "},
        {"close:", "close "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fault);
        testsupport::TempDir out{"gvx-output"};
        std::vector<std::string> args{out.path(),     c.fault, "--",       GVX_BINARY,          "run", "-f",
                                      storage.path(), "-t",    out.path(), "--disableApiCalls", "-U",  "up-1"};
        auto r = RunProcess(GVX_FAULT_FS, args, {{"GVX_UPLOAD_URL", uploads.server.BaseUrl()}});
        ASSERT_NE(r.status, 97) << r.err;

        EXPECT_EQ(r.status, 1) << r.out << r.err;
        EXPECT_THAT(r.out, HasSubstr("✕ Failed creating file: " + out.path() + "/gvxdiag-runner-a-"));
        EXPECT_THAT(r.out, MatchesRegex("(.|\n)*\\.tar\\.gz, got error '" + c.error + out.path() +
                                        "/gvxdiag-runner-a-[0-9-]+\\.tar\\.gz\\.partial-[^:]+: input/output "
                                        "error'\n(.|\n)*"));
        EXPECT_THAT(r.out, Not(HasSubstr("Finished creating file")));
        EXPECT_THAT(r.out, Not(HasSubstr("Upload ID")));
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(out.path())) names.push_back(e.path().filename().string());
        ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
        EXPECT_THAT(names[0], MatchesRegex("gvxdiag-runner-a-[0-9]{8}-[0-9]{6}\\.log"));
        EXPECT_THAT(readAll(fs::path(out.path()) / names[0]),
                    HasSubstr("\tERROR\tmain\tcould not finish the bundle: "));
    }
    EXPECT_EQ(uploads.requests.load(), 0);
}

// A read of a service log that never returns (the storage folder is shown through FUSE and
// never answers for that file): the step adding it outlives every time-out, so the run gives
// the bundle up once the finalize deadline passed, names the file that held it, ends with
// status 1 and leaves no bundle. It ends by itself, in bounded time.
TEST_F(RunOutcome, AReadStuckInTheKernelEndsTheRunInBoundedTimeAndNamesTheFile) {
    // Every collector's time-out and the finalize deadline, with room for a loaded machine; a run
    // still going then is killed (status 137).
    std::vector<std::string> args{
        "-s",       "KILL", "480", GVX_FAULT_FS,   storage.path(), "hang:proxy.log", "--",
        GVX_BINARY, "run",  "-f",  storage.path(), "-t",           output.path(),    "--disableApiCalls"};
    auto r = RunProcess("/usr/bin/timeout", args);
    ASSERT_NE(r.status, 97) << r.err;

    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.out, HasSubstr("✕ Failed creating file: " + output.path() + "/gvxdiag-runner-a-"));
    EXPECT_THAT(r.out, HasSubstr("got error 'the bundle is incomplete: adding '"));
    EXPECT_THAT(r.out, HasSubstr("proxy.log' did not finish within 1m0s'\n"));
    EXPECT_THAT(r.out, Not(HasSubstr("Finished creating file")));
    const auto names = OutputNames();
    ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
    EXPECT_TRUE(names[0].ends_with(".log"));
}

// The program's own report gives the names: it is held at its password prompt (on a terminal),
// the log name it chose is read, and another user's file is put at the bundle's name.
TEST_F(RunOutcome, ABundleNameCreatedBeforehandByAnotherUserEndsTheRunAndStaysUntouched) {
    testsupport::StandInCoordinator coordinator;
    std::vector<std::string> args{
        GVX_BINARY, "run", "-f", storage.path(), "-t", output.path(), "-a", coordinator.HostAndPort(), "-u", "admin"};
    auto env = environmentWith({{"GVX_API_PASSWORD", ""}});
    auto argv = pointers(args);
    auto envp = pointers(env);
    int master = -1;
    pid_t pid = startOnTerminal(argv, envp, master);
    ASSERT_GE(pid, 0);
    std::string shown;
    auto readUntil = [&](const std::string& needle) {
        readTerminalUntil(master, shown, [&](const std::string& s) { return s.find(needle) != std::string::npos; });
    };
    readUntil("Enter Password: ");
    ASSERT_THAT(shown, HasSubstr("Enter Password: "));

    const fs::path log = Find(".log");
    ASSERT_FALSE(log.empty());
    const std::string bundle = log.string().substr(0, log.string().size() - 4) + ".tar.gz";
    { std::ofstream(bundle) << "belongs to someone else"; }
    ASSERT_EQ(::chown(bundle.c_str(), 65534, 65534), 0);
    ASSERT_EQ(::chmod(bundle.c_str(), 0644), 0);
    struct stat before {};
    ASSERT_EQ(::stat(bundle.c_str(), &before), 0);

    ASSERT_EQ(::write(master, "secret\n", 7), 7);
    readUntil("\n\n<end>");  // everything until the program closes the terminal
    ::close(master);
    int status = waitBounded(pid, std::chrono::seconds(60));

    EXPECT_EQ(status, 1) << shown;
    EXPECT_THAT(shown, HasSubstr("could not create tarball file '" + bundle + "', got error 'open " + bundle +
                                 ": file exists'"));
    struct stat after {};
    ASSERT_EQ(::stat(bundle.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_uid, 65534u);
    EXPECT_EQ(after.st_mode & 07777, 0644u);
    EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
    EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
    EXPECT_EQ(readAll(bundle), "belongs to someone else");
    for (const auto& name : OutputNames()) EXPECT_EQ(name.find(".partial-"), std::string::npos) << name;
}

// Ctrl-C or SIGTERM at the password prompt: the terminal gets its echo back.
TEST_F(RunOutcome, ASignalAtThePasswordPromptRestoresTheTerminalsEcho) {
    testsupport::StandInCoordinator coordinator;
    for (int sig : {SIGINT, SIGTERM}) {
        SCOPED_TRACE(sig == SIGINT ? "SIGINT" : "SIGTERM");
        testsupport::TempDir out{"gvx-output"};
        std::vector<std::string> args{
            GVX_BINARY, "run", "-f", storage.path(), "-t", out.path(), "-a", coordinator.HostAndPort(), "-u", "admin"};
        auto env = environmentWith({{"GVX_API_PASSWORD", ""}});
        auto argv = pointers(args);
        auto envp = pointers(env);
        int master = -1;
        pid_t pid = startOnTerminal(argv, envp, master);
        ASSERT_GE(pid, 0);
        std::string shown;
        readTerminalUntil(master, shown,
                          [](const std::string& s) { return s.find("Enter Password: ") != std::string::npos; });
        ASSERT_THAT(shown, HasSubstr("Enter Password: "));
        termios t{};
        ASSERT_EQ(::tcgetattr(master, &t), 0);
        EXPECT_EQ(t.c_lflag & ECHO, 0u) << "echo is off while the password is typed";

        if (sig == SIGINT) {
            ASSERT_EQ(::write(master, "\x03", 1), 1);  // Ctrl-C as typed
        } else {
            ASSERT_EQ(::kill(pid, SIGTERM), 0);
        }
        int status = waitBounded(pid, std::chrono::seconds(60));
        EXPECT_EQ(status, 128 + sig);
        ASSERT_EQ(::tcgetattr(master, &t), 0);
        EXPECT_NE(t.c_lflag & ECHO, 0u) << "echo is back";
        ::close(master);
    }
}

// SIGINT while the collectors work (one of them waits on a host command that never ends):
// status 130, "Interrupted", the command ended, no bundle and no temporary file, the log kept.
TEST_F(RunOutcome, SigintMidRunRemovesTheUnfinishedBundleAndKeepsTheLog) {
    const fs::path marker = fs::path(programs.path()) / "started";
    writeExecutable(fs::path(programs.path()) / "timedatectl", "#!/bin/sh\necho $$ > '" + marker.string() +
                                                                   ".tmp' && mv '" + marker.string() + ".tmp' '" +
                                                                   marker.string() + "'\nexec sleep 1000\n");
    std::vector<std::string> args{GVX_BINARY};
    for (auto& a : Args()) args.push_back(a);
    auto env = environmentWith({{"PATH", PathWithFakes()}});
    auto argv = pointers(args);
    auto envp = pointers(env);
    const std::string outFile = programs.path() + "/stdout";
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    posix_spawn_file_actions_addopen(&actions, 2, (programs.path() + "/stderr").c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    pid_t pid = -1;
    ASSERT_EQ(posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()), 0);
    posix_spawn_file_actions_destroy(&actions);

    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!fs::exists(marker) && std::chrono::steady_clock::now() < until) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(fs::exists(marker)) << readAll(outFile);
    const pid_t command = std::stoi(readAll(marker));
    const auto during = OutputNames();
    ASSERT_TRUE(std::any_of(during.begin(), during.end(), [](const std::string& n) {
        return n.find(".tar.gz.partial-") != std::string::npos;
    })) << "the bundle is being written";

    ASSERT_EQ(::kill(pid, SIGINT), 0);
    int status = waitBounded(pid, std::chrono::seconds(60));

    EXPECT_EQ(status, 130);
    EXPECT_THAT(readAll(outFile), HasSubstr("Interrupted\n"));
    EXPECT_THAT(readAll(outFile), Not(HasSubstr("Finished creating file")));
    const auto names = OutputNames();
    ASSERT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
    EXPECT_TRUE(names[0].ends_with(".log"));
    EXPECT_THAT(readAll(fs::path(output.path()) / names[0]), HasSubstr("\tWARN\tmain\tInterrupted\n"));
    auto gone = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!ended(command) && std::chrono::steady_clock::now() < gone) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(ended(command)) << "the command the run started is ended with it";
}

// Output piped into a program that reads ten bytes and ends: the run still finishes its bundle.
TEST_F(RunOutcome, AClosedConsoleDoesNotStopTheRun) {
    auto r =
        RunProcess("/bin/bash", {"-c", "\"$@\" | head -c 10 >/dev/null; echo \"status=${PIPESTATUS[0]}\"", "sh",
                                 GVX_BINARY, "run", "-f", storage.path(), "-t", output.path(), "--disableApiCalls"});
    EXPECT_EQ(r.out, "status=0\n") << r.err;
    const fs::path bundle = Find(".tar.gz");
    ASSERT_FALSE(bundle.empty());
    auto listing = RunProcess("/bin/tar", {"-tzf", bundle.string()});
    EXPECT_EQ(listing.status, 0) << listing.err;
    EXPECT_THAT(listing.out, HasSubstr("/gvx-diagnostics.log\n"));
}

// Output that goes to a pipe gets the result lines and no spinner frame.
TEST_F(RunOutcome, APipedRunDrawsNoSpinner) {
    auto r = RunProcess(GVX_BINARY, Args());
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_THAT(r.out, HasSubstr("collected host logs for GVX"));
    EXPECT_THAT(r.out, HasSubstr("Finished creating file"));
    EXPECT_THAT(r.out, Not(HasSubstr("Working...")));
    EXPECT_THAT(r.out, Not(HasSubstr("bundled")));
}

// On a terminal the spinner's line shows the bytes bundled so far and the collectors still at
// work: the system information collector waits on a host command until the test has seen it
// named there.
TEST_F(RunOutcome, OnATerminalTheSpinnerShowsTheBytesBundledAndTheCollectorsAtWork) {
    const fs::path release = fs::path(programs.path()) / "release";
    writeExecutable(fs::path(programs.path()) / "timedatectl",
                    "#!/bin/sh\ni=0\nwhile [ ! -e '" + release.string() +
                        "' ] && [ $i -lt 1200 ]; do sleep 0.05; i=$((i+1)); done\n");
    std::vector<std::string> args{GVX_BINARY};
    for (auto& a : Args()) args.push_back(a);
    auto env = environmentWith({{"PATH", PathWithFakes()}});
    auto argv = pointers(args);
    auto envp = pointers(env);
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 200;
    int master = -1;
    pid_t pid = startOnTerminal(argv, envp, master, &size);
    ASSERT_GE(pid, 0);
    std::string shown;
    auto readUntil = [&](const std::regex& wanted) {
        readTerminalUntil(master, shown, [&](const std::string& s) { return std::regex_search(s, wanted); });
    };
    const std::regex spinnerLine("Working\\.\\.\\. [0-9.]+ (B|KiB|MiB) bundled, running: [^\\r]*system-info");
    readUntil(spinnerLine);
    std::ofstream(release.string()) << "";
    readUntil(std::regex("Finished creating file[^\\n]*\\n"));
    // The terminal stays open until the run has ended: closing it first would hang the run up
    // while it is still leaving (slowly so under the sanitizers) and end it with SIGHUP.
    int status = waitBounded(pid, std::chrono::seconds(60));
    ::close(master);

    EXPECT_EQ(status, 0) << shown;
    EXPECT_TRUE(std::regex_search(shown, spinnerLine)) << shown;
    EXPECT_THAT(shown, HasSubstr("collected system information"));
}

// The password read from GVX_API_PASSWORD is used, and the programs the run starts do not
// see it: a host command stand-in writes down its environment.
TEST_F(RunOutcome, ProgramsTheRunStartsDoNotInheritThePassword) {
    testsupport::StandInCoordinator coordinator;
    const fs::path dump = fs::path(programs.path()) / "environment";
    writeExecutable(fs::path(programs.path()) / "timedatectl", "#!/bin/sh\nenv > '" + dump.string() + "'\n");
    auto r = RunProcess(
        GVX_BINARY, {"run", "-f", storage.path(), "-t", output.path(), "-a", coordinator.HostAndPort(), "-u", "admin"},
        {{"GVX_API_PASSWORD", "secret"}, {"PATH", PathWithFakes()}});
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_THAT(r.err, HasSubstr("authenticated (admin)"));
    ASSERT_TRUE(fs::exists(dump)) << "the stand-in command ran";
    const std::string environment = readAll(dump);
    EXPECT_THAT(environment, HasSubstr("PATH="));
    EXPECT_THAT(environment, Not(HasSubstr("GVX_API_PASSWORD")));
    EXPECT_THAT(environment, Not(HasSubstr("secret")));
}

// An upload that fails after a finished bundle: the uploader's status, the bundle kept.
TEST_F(RunOutcome, AFailingUploadEndsWithStatusOneAndKeepsTheBundle) {
    testsupport::StandInServer uploads{testsupport::StandInServer::PlainHttp{}};
    uploads.Http().set_pre_routing_handler([](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        return httplib::Server::HandlerResponse::Handled;
    });
    uploads.Start();
    auto r = RunProcess(GVX_BINARY, Args({"-U", "up-1"}), {{"GVX_UPLOAD_URL", uploads.BaseUrl()}}, programs.path());
    EXPECT_EQ(r.status, 1) << r.out << r.err;
    EXPECT_THAT(r.out, AllOf(HasSubstr("Finished creating file: "), HasSubstr("[!] The upload with ID \"up-1\" does "
                                                                              "not exist\n")));
    const fs::path bundle = Find(".tar.gz");
    ASSERT_FALSE(bundle.empty());
    EXPECT_EQ(RunProcess("/bin/tar", {"-tzf", bundle.string()}).status, 0);
}

}  // namespace
}  // namespace gvx::cmd
