#pragma once
// The client-forwarder's ensemble state file: the coordinators this runner forwards to.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"
#include "world/file_system.h"

namespace gvx::discovery {

// One member of the file's coordinators object. Missing members read as "" or 0.
struct Coordinator {
    std::string Name;            // the member's name
    std::string PublicHostname;  // public_hostname
    int64_t LeaderPort = 0;      // leader_port
    int64_t ElectionPort = 0;    // election_port
    int64_t ClientPort = 0;      // client_port
};

struct EnsembleState {
    std::vector<Coordinator> Coordinators;  // in document order
    // Why each coordinator entry that could not be read was left out (one text per entry), for
    // the caller to report as a warning.
    std::vector<std::string> Skipped;
};

// <storageFolder>/<runnerName>/services/client-forwarder/managed/ensemble-state-file.json
std::string EnsembleStateFilePath(std::string_view storageFolder, std::string_view runnerName);

// Parses the file's content. Other members are ignored. A coordinator entry with a member of the
// wrong type is left out (noted in Skipped), the others are kept; text that is not JSON, or a
// document or coordinators member of the wrong type, gives "unable to parse client forwarder
// configuration file: <cause>".
Result<EnsembleState> ParseEnsembleState(std::string_view content);

// Reads (a regular file of at most 1 MiB, see world/host_reader.h) and parses the file at
// `path`. A read failure gives
// "unable to open clientForwarder configuration: <cause>" (IsNotExist() tells a missing file).
Result<EnsembleState> ReadEnsembleStateFile(world::FileSystem& fs, const std::string& path);

// The ensemble state file of the runner `runnerName` below `storageFolder`.
Result<EnsembleState> ReadEnsembleState(world::FileSystem& fs, std::string_view storageFolder,
                                        std::string_view runnerName);

}  // namespace gvx::discovery
