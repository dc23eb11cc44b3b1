/*
 * Runs one HTTP request to the Docker Engine over a Unix socket with libcurl and streams the
 * status, headers and body into a DockerTransferState that another thread reads under its mutex
 * and condition variable. RunDockerTransfer puts one easy handle in its own multi handle and
 * drives it in a poll loop. libcurl calls the header, body and progress callbacks, which share a
 * CallbackData pointing at the state and the optional context. Each return from RunDockerTransfer
 * goes through finish, which clears the multi pointer, sets finished and the error text, and wakes
 * waiters. Abort sets closed and wakes the poll, so the loop stops within one interval.
 */
#include "world/real/docker_transfer.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <memory>
#include <mutex>

#include <fmt/format.h>

#include "world/real/curl_global.h"

namespace gvx::world {

namespace {

// How often a transfer looks at its context while nothing happens on the socket.
constexpr int kPollMillis = 50;

// Lives on RunDockerTransfer's stack, and libcurl gets its address. tooLarge is set by readBody
// when bodyCap would be passed, and it is turned into an error message only after the loop. ctx
// may be null.
struct CallbackData {
    DockerTransferState* state;
    const Context* ctx;
    bool tooLarge = false;
    // A callback's failure, reported after libcurl has returned: no exception may unwind
    // through libcurl's C frames.
    std::string callbackFailure;
};

// Runs a callback's body; an exception becomes the transfer's failure and libcurl's "stop".
template <typename Fn>
size_t guarded(CallbackData& d, Fn&& fn) {
    // A zero return from a header or write callback is a short count, so libcurl ends the transfer
    // with an error instead of letting the exception unwind.
    try {
        return fn();
    } catch (const std::exception& e) {
        d.callbackFailure = e.what();
    } catch (...) {
        d.callbackFailure = "unknown failure";
    }
    return 0;
}

// True once the consumer closed the state or the context, when there is one, is done. The body
// wait, the progress callback and the poll loop all check it.
bool cancelled(const CallbackData& d) { return d.state->closed.load() || (d.ctx && d.ctx->Done()); }

std::string lower(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return s;
}

// Also strips the trailing CR LF that every header line arrives with.
std::string trim(std::string_view s) {
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
    return std::string(s);
}

size_t readHeader(CallbackData& d, char* data, size_t size, size_t count);

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& d = *static_cast<CallbackData*>(user);
    return guarded(d, [&] { return readHeader(d, data, size, count); });
}

size_t readHeader(CallbackData& d, char* data, size_t size, size_t count) {
    std::string_view line(data, size * count);
    std::lock_guard lock(d.state->mutex);
    auto& st = *d.state;
    // Parses the three characters after the first space. For "HTTP/1.1 200 OK", the space is at 8
    // and "200" gives 200. A line with no space gives 0.
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line (after an interim 1xx answer, too) starts a new header block.
        st.headers.clear();
        auto space = line.find(' ');
        st.status = space == std::string_view::npos
                        ? 0
                        : std::strtol(std::string(line.substr(space + 1, 3)).c_str(), nullptr, 10);
    } else if (trim(line).empty()) {
        // Only the blank line after a final status (200 or above) counts, so the end of an interim
        // block such as "100 Continue" does not release a waiting consumer.
        if (st.status >= 200) {
            st.headersDone = true;
            st.changed.notify_all();
        }
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
        // Names are lower-cased and trimmed, and values are trimmed. A repeated header keeps its
        // last value.
        st.headers[lower(trim(line.substr(0, colon)))] = trim(line.substr(colon + 1));
    }
    // Returning the full length tells libcurl that everything was taken. Any other count aborts.
    return size * count;
}

size_t readBody(CallbackData& d, char* data, size_t size, size_t count);

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& d = *static_cast<CallbackData*>(user);
    return guarded(d, [&] { return readBody(d, data, size, count); });
}

size_t readBody(CallbackData& d, char* data, size_t size, size_t count) {
    auto& st = *d.state;
    std::unique_lock lock(st.mutex);
    // A bounded buffer makes a slow reader slow the Engine down instead of filling memory.
    while (st.bufferLimit > 0 && st.buffer.size() >= st.bufferLimit && !cancelled(d)) {
        // A timed wait rather than a plain wait, because closing or a finished context may not
        // notify. The loop rechecks them every 50 ms.
        st.changed.wait_for(lock, std::chrono::milliseconds(kPollMillis));
    }
    if (cancelled(d)) return 0;  // aborts the transfer
    // The room left is bodyCap minus received, clamped at zero so it cannot wrap. With a cap of
    // 1000, 900 already received and a 200-byte chunk, 200 > 100, so the transfer stops as too
    // large.
    if (st.bodyCap > 0 && size * count > st.bodyCap - std::min(st.bodyCap, st.received)) {
        d.tooLarge = true;
        return 0;
    }
    st.buffer.append(data, size * count);
    st.received += size * count;
    st.changed.notify_all();
    return size * count;
}

// A non-zero return makes libcurl abort with CURLE_ABORTED_BY_CALLBACK. This stops a transfer that
// is not inside the body callback, for example one still connecting.
int onProgress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return cancelled(*static_cast<CallbackData*>(user)) ? 1 : 0;
}

struct EasyDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct MultiDeleter {
    void operator()(CURLM* h) const { curl_multi_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

}  // namespace

// closed is stored before locking so callbacks see it without the mutex. The wakeup happens under
// the mutex because the loop clears multi under the same lock, so a handle is never woken after it
// is gone.
void DockerTransferState::Abort() {
    closed.store(true);
    std::lock_guard lock(mutex);
    if (multi) curl_multi_wakeup(static_cast<CURLM*>(multi));
    changed.notify_all();
}

void RunDockerTransfer(const std::string& socketPath, const std::string& host, const DockerRequest& request,
                       const ContextPtr& ctx, const std::shared_ptr<DockerTransferState>& state) {
    EnsureCurlInitialized();
    CallbackData data{state.get(), ctx.get(), false, {}};
    auto finish = [&](std::string error) {
        std::lock_guard lock(state->mutex);
        state->multi = nullptr;
        state->finished = true;
        state->error = std::move(error);
        state->changed.notify_all();
    };

    std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
    std::unique_ptr<CURLM, MultiDeleter> multi(curl_multi_init());
    if (!easy || !multi) return finish("cannot set up a request to the Docker Engine");

    char errorText[CURL_ERROR_SIZE] = {};
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    // libcurl keeps only a pointer to this list, so headers must stay alive until the transfer
    // ends, which it does as a local here.
    auto addHeader = [&](const char* h) { headers.reset(curl_slist_append(headers.release(), h)); };
    addHeader("Expect:");  // no 100-continue round trip for larger bodies
    if (request.jsonBody) addHeader("Content-Type: application/json");

    CURL* h = easy.get();
    curl_easy_setopt(h, CURLOPT_UNIX_SOCKET_PATH, socketPath.c_str());
    curl_easy_setopt(h, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http");
    curl_easy_setopt(h, CURLOPT_PROXY, "");  // the socket is local; never go through a proxy
    curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(h, CURLOPT_USERAGENT, "gvx-diagnostics");
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errorText);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, onHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &data);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, onBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &data);
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, onProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &data);
    // POSTFIELDS is used by pointer. request.body lives for the whole call, and the explicit size
    // sends it whole even if it contains NUL bytes.
    if (request.method == "POST") {
        curl_easy_setopt(h, CURLOPT_POST, 1L);
        curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
        curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.body.c_str());
    } else if (request.method != "GET") {
        // Other methods such as DELETE go out as GET with the name replaced, and their body is not
        // sent.
        curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, request.method.c_str());
    }

    // Checked before connecting, so an already cancelled request never touches the socket. The
    // context's error is preferred over "request closed".
    if (cancelled(data)) return finish(ctx && ctx->Done() ? ctx->Err() : "request closed");
    curl_multi_add_handle(multi.get(), h);
    {
        std::lock_guard lock(state->mutex);
        // Published only after the handle is added, so a wakeup from Abort always has a live multi
        // handle to reach.
        state->multi = multi.get();
    }

    // Driving the multi handle ourselves (instead of curl_easy_perform) lets a closed or
    // cancelled transfer end within one poll interval even while the Engine sends nothing.
    CURLcode result = CURLE_OK;
    std::string multiError;
    for (;;) {
        int running = 0;
        CURLMcode mc = curl_multi_perform(multi.get(), &running);
        if (mc != CURLM_OK) {
            multiError = curl_multi_strerror(mc);
            break;
        }
        // No transfer left running: the outcome is in the CURLMSG_DONE message.
        if (running == 0) {
            int left = 0;
            while (CURLMsg* msg = curl_multi_info_read(multi.get(), &left)) {
                if (msg->msg == CURLMSG_DONE) result = msg->data.result;
            }
            break;
        }
        if (cancelled(data)) {
            result = CURLE_ABORTED_BY_CALLBACK;
            break;
        }
        // Waits up to 50 ms for socket activity, or less when Abort calls curl_multi_wakeup.
        mc = curl_multi_poll(multi.get(), nullptr, 0, kPollMillis, nullptr);
        if (mc != CURLM_OK) {
            multiError = curl_multi_strerror(mc);
            break;
        }
    }
    {
        std::lock_guard lock(state->mutex);
        state->multi = nullptr;  // no wake-ups past this point
    }
    curl_multi_remove_handle(multi.get(), h);

    std::string error;
    // Callback failure and tooLarge come first because a zero return from a callback makes libcurl
    // report only a generic write error.
    if (!data.callbackFailure.empty()) {
        error = fmt::format("error during request to the Docker Engine at {}: {}", host, data.callbackFailure);
    } else if (data.tooLarge) {
        error = fmt::format("error during request to the Docker Engine at {}: the answer is larger than {} bytes", host,
                            state->bodyCap);
    } else if (!multiError.empty()) {
        error = fmt::format("error during request to the Docker Engine at {}: {}", host, multiError);
    } else if (result != CURLE_OK) {
        // libcurl's own detail text if it wrote one, otherwise the generic text for the code.
        std::string detail = errorText[0] ? errorText : curl_easy_strerror(result);
        // Cancellation and closing come before the connect message, since an abort shows up as one
        // of libcurl's failure codes.
        if (ctx && ctx->Done()) {
            error = ctx->Err();
        } else if (state->closed.load()) {
            error = "request closed";
        } else if (result == CURLE_COULDNT_CONNECT) {
            error = fmt::format("cannot connect to the Docker Engine at {}: {}. Is the Engine running?", host, detail);
        } else {
            error = fmt::format("error during request to the Docker Engine at {}: {}", host, detail);
        }
    }
    // An empty error tells the consumer that the transfer completed.
    finish(std::move(error));
}

}  // namespace gvx::world
