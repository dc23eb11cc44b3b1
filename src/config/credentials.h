#pragma once
// The platform API credentials of a run: from the command line, the environment or the
// operator's terminal. The password is held in memory only and never printed or logged.

#include <string>
#include <utility>

#include "base/result.h"
#include "config/config.h"
#include "config/terminal.h"
#include "world/http_client.h"

namespace gvx::config {

// The environment variable that may hold the password when the user name is given.
inline constexpr const char* PasswordVariable = "GVX_API_PASSWORD";

// Moves GVX_API_PASSWORD out of the environment into the process's memory, so that no program
// the run starts inherits it; the process is made non-dumpable while it holds a password.
// Called before the run starts any program; checkForPassword calls it as well.
void TakePasswordFromEnvironment();

// Completes `auth`: with a user name, a password already set is kept, else it comes from
// GVX_API_PASSWORD (as taken from the environment) when not empty, else from the terminal;
// without a user name, both come from the terminal (the variable is not consulted). An error
// when the terminal cannot be read.
Status checkForPassword(Credentials& auth, const Terminal& terminal = {});

// "Enter Password: ", one line read with echo off, then the prompt line is erased. The text is
// returned as typed.
Result<std::string> promptForPassword(const Terminal& terminal = {});

// Asks for user name and password and erases the three prompt lines afterwards. Both are
// returned without surrounding white space.
Result<std::pair<std::string, std::string>> credsFromCmdPrompt(const Terminal& terminal = {});

// Sends GET <endpoint>/api/v1/platform/license with basic authentication; the answer's status.
Result<int> probeCredentials(const world::HttpClient& client, const std::string& endpoint, const Credentials& auth);

}  // namespace gvx::config
