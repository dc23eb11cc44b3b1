#pragma once
// One container's data: its logs since the cutoff, split into standard output and standard
// error, and its process list, stored as the container's pieces.

#include <string>

#include <re2/re2.h>

#include "base/duration.h"
#include "base/result.h"
#include "logging/logging.h"
#include "store/tar/sugared_tarwriter.h"
#include "world/docker_client.h"
#include "world/file_system.h"

namespace gvx::collectors::docker {

// True for the containers whose data is collected: the platform's and users' instances.
bool wantsContainerData(const world::ContainerSummary& container);

// Stores ".stdout.log" and ".stderr.log" (each only when not empty) and ".top" (always). The log
// request and reading of the stream and the process list share `timeout`. The two logs are
// spooled through files of their own in `spoolFolder` of `fs` (see log_spool.h), removed
// afterwards. Only a refused log request is an error; failures to store a piece are ignored,
// except that a piece that would leave the bundle folder, or a log that cannot be spooled, is
// logged.
Status containerData(const world::DockerClientPtr& client, const world::ContainerSummary& container,
                     const std::string& since, const store::tar::SugaredTarwriter& store, const RE2& re,
                     const logging::Logger& log, Duration timeout, world::FileSystem& fs,
                     const std::string& spoolFolder);

// The process list as stored: {"Processes": ..., "Titles": ...}, both null when there is none.
nlohmann::ordered_json topDocument(const Result<world::ContainerTopResponse>& top);

}  // namespace gvx::collectors::docker
