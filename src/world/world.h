#pragma once
// The host interface: every file, program, HTTP and Docker access of a run goes through a
// World, so the whole program can run against the real host or a simulated one.

#include <memory>

#include "world/command.h"
#include "world/docker_client.h"
#include "world/file_system.h"
#include "world/http_client.h"

namespace gvx::world {

class World : public FileSystem, public CmdExec, public HttpProvider, public Docker {};

using WorldPtr = std::shared_ptr<World>;

// The real host: the OS file system ("OsFs"), real commands, libcurl HTTP and the Docker
// Engine on its Unix socket. Stateless; shared by the whole process.
WorldPtr RealWorld();

}  // namespace gvx::world
