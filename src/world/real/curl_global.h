#pragma once
// One process-wide libcurl initialisation, safe to request from any thread.

namespace gvx::world {

// Initialises libcurl on the first call; later calls return at once. libcurl is never
// cleaned up: workers that outlive a run may still be inside a transfer while the process ends.
void EnsureCurlInitialized();

}  // namespace gvx::world
