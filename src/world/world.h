#pragma once
// The host interface: every file, program, HTTP and Docker access of a run goes through a
// World, so the whole program can run against the real host (world/real/) or a simulated one
// (world/simulated/).

#include <memory>

#include "world/command.h"
#include "world/docker_client.h"
#include "world/file_system.h"
#include "world/http_client.h"

namespace gvx::world {

class World : public FileSystem, public CmdExec, public HttpProvider, public Docker {};

using WorldPtr = std::shared_ptr<World>;

}  // namespace gvx::world
