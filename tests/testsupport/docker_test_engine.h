#pragma once
// The Docker-API engine of the integration tests (scripts/services/podman.sh): where it listens,
// which image it has, and the few raw requests tests need that the program's client lacks.

#include <curl/curl.h>

#include <cstdlib>
#include <string>

namespace gvx::testsupport {

// The engine's socket path, "" when no engine was started for the tests.
inline std::string TestDockerSocket() {
    const char* v = std::getenv("GVX_TEST_DOCKER_SOCKET");
    return v ? v : "";
}

// A tiny busybox image the engine has.
inline std::string TestDockerImage() {
    const char* v = std::getenv("GVX_TEST_DOCKER_IMAGE");
    return v && *v ? v : "localhost/gvx-test-busybox:latest";
}

inline constexpr const char* kNoTestDockerEngine =
    "GVX_TEST_DOCKER_SOCKET is not set; start an engine with eval \"$(scripts/services/podman.sh start)\"";

// In CI (CI=true) a peer that is missing fails the test: a green run must have run them all.
inline bool PeersRequired() {
    const char* v = std::getenv("CI");
    return v != nullptr && std::string(v) == "true";
}

}  // namespace gvx::testsupport

// Skips the test for a missing peer, or fails it where peers are required. Only in a test body
// or SetUp (it returns from the function).
#define GVX_SKIP_WITHOUT_PEER(why)                                                                    \
    do {                                                                                              \
        if (::gvx::testsupport::PeersRequired()) GTEST_FAIL() << (why) << " (required with CI=true)"; \
        GTEST_SKIP() << (why);                                                                        \
    } while (0)

namespace gvx::testsupport {

// Sends `method` `path` (below /v1.24) to the engine; true for a 2xx answer. A POST carries an
// empty JSON object (what a commit wants as its container configuration).
inline bool EngineRequest(const std::string& socket, const std::string& method, const std::string& path) {
    CURL* h = curl_easy_init();
    if (!h) return false;
    const std::string url = "http://docker/v1.24" + path;
    curl_easy_setopt(h, CURLOPT_UNIX_SOCKET_PATH, socket.c_str());
    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, method.c_str());
    curl_slist* headers = curl_slist_append(nullptr, "Content-Type: application/json");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers);
    if (method == "POST") curl_easy_setopt(h, CURLOPT_POSTFIELDS, "{}");
    curl_easy_setopt(h, CURLOPT_TIMEOUT, 60L);
    curl_easy_setopt(
        h, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
    long status = 0;
    const bool ok = curl_easy_perform(h) == CURLE_OK;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    curl_easy_cleanup(h);
    curl_slist_free_all(headers);
    return ok && status >= 200 && status < 300;
}

// Removes a container, running or not (the program's client has no remove operation).
inline void ForceRemoveContainer(const std::string& socket, const std::string& id) {
    (void)EngineRequest(socket, "DELETE", "/containers/" + id + "?force=1");
}

}  // namespace gvx::testsupport
