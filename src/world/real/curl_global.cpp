#include "world/real/curl_global.h"

#include <curl/curl.h>

namespace gvx::world {

void EnsureCurlInitialized() {
    // A function-local static is initialised exactly once, also under concurrent first calls.
    static const CURLcode initialized = curl_global_init(CURL_GLOBAL_DEFAULT);
    (void)initialized;
}

}  // namespace gvx::world
