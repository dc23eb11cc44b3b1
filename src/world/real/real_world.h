#pragma once
// The real host.

#include "world/world.h"

namespace gvx::world {

// The real host: the OS file system ("OsFs"), real commands, libcurl HTTP and the Docker
// Engine on its Unix socket. Stateless; shared by the whole process.
WorldPtr RealWorld();

}  // namespace gvx::world
