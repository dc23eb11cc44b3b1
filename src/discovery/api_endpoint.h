#pragma once
// Finding and verifying the address of the platform's coordinator API. An endpoint counts as
// the platform's API when an unauthenticated request to it is refused with status 401.

#include <string>

#include "base/result.h"
#include "console/console.h"
#include "world/file_system.h"
#include "world/http_client.h"

namespace gvx::discovery {

inline constexpr int DefaultAPIPort = 12443;

// Verifies the endpoint the operator gave as "host" or "host:port" (port 12443 when absent or
// 0); returns its URL "https://host:port".
Result<std::string> VerifyAPI(const world::HttpClient& client, const std::string& hostAndPort,
                              console::ConsoleLogger& console);

// The first coordinator of the client-forwarder's ensemble state file below `installFolder`
// that answers as the platform's API, probed one after the other on port 12443.
Result<std::string> DiscoverAPI(world::FileSystem& fs, const std::string& installFolder,
                                const world::HttpClient& client, console::ConsoleLogger& console);

// Probes GET https://host:port/api/v1 without credentials (port 0 means 12443); returns the
// endpoint URL without the path when the answer is 401. A transport failure is returned as is.
Result<std::string> checkEndpoint(const world::HttpClient& client, const std::string& host, int port);

}  // namespace gvx::discovery
