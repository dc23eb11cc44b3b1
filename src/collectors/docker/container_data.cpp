#include "collectors/docker/container_data.h"

#include "collectors/docker/container_pieces.h"
#include "helpers/json.h"
#include "world/docker_stdcopy.h"

namespace gvx::collectors::docker {

bool wantsContainerData(const world::ContainerSummary& container) {
    std::string name = firstName(container);
    return name.rfind("/frc", 0) == 0 || name.rfind("/fac", 0) == 0;
}

nlohmann::ordered_json topDocument(const Result<world::ContainerTopResponse>& top) {
    nlohmann::ordered_json doc = {{"Processes", nullptr}, {"Titles", nullptr}};
    if (top) {
        doc["Processes"] = top->Processes;
        doc["Titles"] = top->Titles;
    }
    return doc;
}

Status containerData(const world::DockerClientPtr& client, const world::ContainerSummary& container,
                     const std::string& since, const store::tar::SugaredTarwriter& store, const RE2& re,
                     const logging::Logger& log, Duration timeout) {
    if (!wantsContainerData(container)) return Ok();
    const containerPieces pieces = containerPieces::For(container, re);
    auto write = [&](const std::string& suffix, std::string_view data) {
        if (auto path = pieces.EntryPath(suffix); !path) {
            log.Errorf("{} (container {:.12})", path.error().message(), container.Id);
            return;
        }
        (void)pieces.Write(store, suffix, data);  // a piece that cannot be stored is left out
    };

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
    std::string out, err;
    if (*body) {
        // What arrived before the stream ended, failed or ran out of time is kept.
        (void)world::StdCopy(out, err, **body);
        (*body)->Close();
    }
    if (!out.empty()) write(".stdout.log", out);
    if (!err.empty()) write(".stderr.log", err);

    auto top = client->ContainerTop(ctx, container.Id, {});
    write(".top", DumpJSON(topDocument(top)));
    return Ok();
}

}  // namespace gvx::collectors::docker
