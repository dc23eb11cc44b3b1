/*
 * Gathers one container's logs and process list and hands them to ContainerPieces to store. Only
 * containers whose first name starts with /frc or /fac are handled. The log stream is read in 64
 * KiB chunks and split by StdDemultiplexer into standard output and standard error. Each part is
 * appended to its own spool file, and the spool files are then added to the bundle. The process
 * list is fetched afterwards under the same deadline and stored as JSON. Only a refused log
 * request makes the call return an error.
 */
#include "collectors/docker/container_data.h"

#include <cctype>

#include "base/json.h"
#include "collectors/docker/container_pieces.h"
#include "collectors/docker/log_spool.h"
#include "world/docker_stdcopy.h"

namespace gvx::collectors::docker {

bool wantsContainerData(const world::ContainerSummary& container) {
    std::string name = firstName(container);
    // A prefix test: "/frc-api" is collected, "/frontend" is not.
    return name.rfind("/frc", 0) == 0 || name.rfind("/fac", 0) == 0;
}

nlohmann::ordered_json topDocument(const Result<world::ContainerTopResponse>& top) {
    // Both keys are always present, null when ContainerTop failed, so the document keeps one
    // shape.
    nlohmann::ordered_json doc = {{"Processes", nullptr}, {"Titles", nullptr}};
    if (top) {
        doc["Processes"] = top->Processes;
        doc["Titles"] = top->Titles;
    }
    return doc;
}

Status containerData(const world::DockerClientPtr& client, const world::ContainerSummary& container,
                     const std::string& since, const store::tar::SugaredTarwriter& store, const RE2& re,
                     const logging::Logger& log, Duration timeout, world::FileSystem& fs,
                     const std::string& spoolFolder) {
    if (!wantsContainerData(container)) return Ok();
    const ContainerPieces pieces = ContainerPieces::For(container, re);
    // Logs a refused entry path and tells the caller to skip that piece; it is checked before each
    // piece is stored.
    auto placed = [&](const std::string& suffix) {
        if (auto path = pieces.EntryPath(suffix); !path) {
            log.Errorf("{} (container {:.12})", path.error().message(), container.Id);
            return false;
        }
        return true;
    };

    // One deadline covers the log request, reading the stream and the process list.
    auto ctx = Context::WithTimeout(Context::Background(), timeout);
    log.Infof("Writing logs for container: {:.12}", container.Id);

    world::ContainerLogsOptions options;
    options.ShowStdout = true;
    options.ShowStderr = true;
    options.Since = since;
    auto body = client->ContainerLogs(ctx, container.Id, options);
    if (!body) {
        log.Error(body.error().message());
        return body.error();
    }
    // The first 12 characters of the id (the whole id if shorter), with anything but letters and
    // digits turned into '_', name the spool files.
    std::string id12 = container.Id.substr(0, 12);
    for (char& c : id12) {
        if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    }
    auto out = LogSpool::Create(fs, spoolFolder, id12 + "-stdout");
    // The stderr spool is only created once the stdout spool exists; otherwise err carries out's
    // error, so the one log line reports the first failure.
    auto err = out ? LogSpool::Create(fs, spoolFolder, id12 + "-stderr") : Result<LogSpool>(out.error());
    if (!out || !err) {
        log.Errorf("Error {} (container {:.12})", (out ? err.error() : out.error()).message(), container.Id);
    } else if (*body) {
        // What arrived before the stream ended, failed or ran out of time is kept. Only one
        // chunk at a time is held in memory.
        std::string outChunk, errChunk;
        world::StdDemultiplexer demux(outChunk, errChunk);
        std::string buffer(64 * 1024, '\0');
        Status spooled;
        for (;;) {
            auto n = (*body)->Read(buffer.data(), buffer.size());
            // A read error or a zero-byte read ends reading; what was already spooled is kept.
            if (!n || *n == 0) break;
            demux.Feed(std::string_view(buffer.data(), *n));
            // Once an append fails, no further append is tried and the loop stops.
            if (spooled) spooled = out->Append(outChunk);
            if (spooled) spooled = err->Append(errChunk);
            // Both chunks are emptied after each round, so only the current read's bytes are held
            // in memory.
            outChunk.clear();
            errChunk.clear();
            // Reading also stops when the demultiplexer reports broken framing.
            if (!spooled || demux.Broken()) break;
        }
        if (!spooled) log.Errorf("Error {} (container {:.12})", spooled.error().message(), container.Id);
    }
    // The stream is closed even when spooling failed.
    if (*body) (*body)->Close();
    if (out && err) {
        for (auto* spool : {&*out, &*err}) {
            const char* suffix = spool == &*out ? ".stdout.log" : ".stderr.log";
            // An empty spool is not stored, and neither is a piece whose entry path is refused.
            if (spool->Size() == 0 || !placed(suffix)) continue;
            auto info = spool->Finish();
            if (!info) continue;
            // Stored like the other pieces, not like a private file.
            info->perm = 0644;
            (void)pieces.WriteFile(store, suffix, fs, spool->Path(),
                                   *info);  // a piece that cannot be stored is left out
        }
    }

    auto top = client->ContainerTop(ctx, container.Id, {});
    // The process list is stored even when ContainerTop failed, as the all-null document; the call
    // returns Ok either way.
    if (placed(".top")) (void)pieces.Write(store, ".top", DumpJSON(topDocument(top)));
    return Ok();
}

}  // namespace gvx::collectors::docker
