/*
 * Gathers the API credentials and checks them against the platform. The environment password is
 * moved once into a guarded slot that lives for the whole process, and environmentPassword hands
 * it out once; checkForPassword fills the missing parts of Auth from that slot or the terminal,
 * and InitializeCredentials then sends the license probe. Each non-empty password taken in here
 * makes the process non-dumpable.
 */
#include "config/credentials.h"

#include <sys/prctl.h>

#include <cstdlib>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "console/console.h"

namespace gvx::config {

namespace {

// Cursor to the start of the previous line, then erase that line.
constexpr std::string_view kEraseLineAbove = "\033[F\r\033[K";

// Strips leading and trailing white space; empty or all-blank text gives an empty string.
std::string trimSpace(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\v\f\r";
    auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return "";
    auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

std::mutex& takenMutex() {
    static auto* m = new std::mutex;  // never destroyed: used until the process ends
    return *m;
}
std::optional<std::string>& takenFromEnvironment() {
    static auto* v = new std::optional<std::string>;
    return *v;
}

// A process holding a password must not leave it in a core file, nor let another process of
// the same user read its memory.
void holdingSecret() { (void)::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0); }

// The password taken from the environment, handed out once.
std::optional<std::string> environmentPassword() {
    // Takes the variable again in case the run has not done so yet; once it is unset, this call
    // finds nothing and leaves the slot alone.
    TakePasswordFromEnvironment();
    std::lock_guard lock(takenMutex());
    // A moved-from optional stays engaged, hence the reset: a second call returns nothing rather
    // than a moved-from string.
    std::optional<std::string> value = std::move(takenFromEnvironment());
    takenFromEnvironment().reset();
    return value;
}

}  // namespace

void TakePasswordFromEnvironment() {
    const char* fromEnv = std::getenv(PasswordVariable);
    if (fromEnv == nullptr) return;
    std::string value = fromEnv;
    ::unsetenv(PasswordVariable);
    // An empty variable is still removed and stored, but checkForPassword ignores an empty value,
    // so only a real password makes the process non-dumpable.
    if (!value.empty()) holdingSecret();
    std::lock_guard lock(takenMutex());
    takenFromEnvironment() = std::move(value);
}

Result<std::string> promptForPassword(const Terminal& terminal) {
    auto password = readPassword(terminal, "Enter Password: ");
    if (!password) return password.error();
    // The newline ends the line left open by the silent read; the escape then moves back up and
    // erases the prompt line.
    console::PrintLocked(terminal.out, fmt::format("\n{}", kEraseLineAbove));
    return password;
}

Result<std::pair<std::string, std::string>> credsFromCmdPrompt(const Terminal& terminal) {
    // Checked first: without a terminal the password cannot be asked for, so no prompt is shown.
    if (!::isatty(terminal.in)) return Errorf("standard input is not a terminal");
    console::PrintLocked(terminal.out, "Please Enter Your GVX Admin Credentials\n");
    console::PrintLocked(terminal.out, "Enter Username: ");
    std::string user = readLine(terminal.in);
    auto password = readPassword(terminal, "Enter Password: ");
    if (!password) return password.error();
    // Erases the three lines the prompt used: the heading, the user name line and the password
    // line.
    console::PrintLocked(terminal.out, fmt::format("\n{0}{0}{0}", kEraseLineAbove));
    return std::make_pair(trimSpace(user), trimSpace(*password));
}

Status checkForPassword(Credentials& auth, const Terminal& terminal) {
    // Taken before any branch, so the variable is consumed even when the terminal supplies both
    // parts.
    std::optional<std::string> fromEnv = environmentPassword();
    if (auth.User.empty()) {
        auto creds = credsFromCmdPrompt(terminal);
        if (!creds) return creds.error();
        auth.User = std::move(creds->first);
        auth.Pass = std::move(creds->second);
        if (!auth.Pass.empty()) holdingSecret();
        return Ok();
    }
    if (!auth.Pass.empty()) return Ok();
    if (fromEnv && !fromEnv->empty()) {
        auth.Pass = std::move(*fromEnv);
        holdingSecret();
        return Ok();
    }
    auto password = promptForPassword(terminal);
    if (!password) return password.error();
    auth.Pass = std::move(*password);
    if (!auth.Pass.empty()) holdingSecret();
    return Ok();
}

Result<int> probeCredentials(const world::HttpClient& client, const std::string& endpoint, const Credentials& auth) {
    world::HttpRequest probe;
    std::string_view base = endpoint;
    while (base.ends_with('/')) base.remove_suffix(1);
    // Trailing slashes are stripped first, so an endpoint ending in one or more '/' still gets
    // exactly one '/' before api.
    probe.url = fmt::format("{}/api/v1/platform/license", base);
    probe.auth = world::BasicAuth{auth.User, auth.Pass};
    auto answer = client.Do(probe);
    if (!answer) return answer.error();
    return answer->status;
}

Result<bool> Config::InitializeCredentials(console::ConsoleLogger& logger) {
    if (auto completed = checkForPassword(Auth); !completed) {
        return completed.error().Wrap("could not read the password: {}", completed.error().message());
    }
    logger.LogHeader("Validating credentials");
    // HTTPclient must already be set, as Initialize does before calling this.
    auto status = probeCredentials(*HTTPclient, APIendpoint, Auth);
    if (!status) {
        return status.error().Wrap("could not validate the credentials with the GVX API at {}: {}", APIendpoint,
                                   status.error().message());
    }
    // Status 200 or 400 counts as accepted; any other status, such as 401, gives false rather than
    // an error.
    if (*status != 200 && *status != 400) return false;
    logger.LogSuccess("authenticated ({})", Auth.User);
    return true;
}

}  // namespace gvx::config
