/*
 * Turns the client-forwarder's ensemble state JSON into an EnsembleState. ReadEnsembleState builds
 * the path, ReadEnsembleStateFile reads the file under a size cap, and ParseEnsembleState walks
 * the coordinators object, passing each entry to readCoordinator, which fills its fields through
 * readString and readInteger. Every parse failure carries the same parseError prefix. A bad
 * coordinator entry is recorded in Skipped and the rest are kept, while a wrong type at document
 * or coordinators level fails the whole parse.
 */
#include "discovery/ensemble_state.h"

#include <nlohmann/json.hpp>

#include "base/path.h"
#include "world/host_reader.h"

namespace gvx::discovery {

namespace {

using Json = nlohmann::ordered_json;

Error parseError(const std::string& cause) {
    return Errorf("unable to parse client forwarder configuration file: {}", cause);
}

// A missing or null member keeps its zero value, as the file's writers leave out unset ports.
Result<std::string> readString(const Json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return std::string();
    if (!it->is_string()) return parseError(fmt::format("{}.{} is not a string", where, key));
    return it->get<std::string>();
}

Result<int64_t> readInteger(const Json& object, const char* key, const std::string& where) {
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return int64_t{0};
    // A signed integer is taken as is, and an unsigned one only when it fits in int64_t. A value
    // above INT64_MAX, or a float such as 80.5, is refused with the value dumped into the message.
    if (it->is_number_integer() && !it->is_number_unsigned()) return it->get<int64_t>();
    if (it->is_number_unsigned() && it->get<uint64_t>() <= uint64_t(INT64_MAX)) {
        return static_cast<int64_t>(it->get<uint64_t>());
    }
    return parseError(fmt::format("{}.{} is not an integer: {}", where, key, it->dump()));
}

Result<Coordinator> readCoordinator(const std::string& name, const Json& entry) {
    Coordinator c;
    c.Name = name;
    // A null entry is kept rather than skipped: it gives a coordinator with only its name, an
    // empty host and zero ports.
    if (entry.is_null()) return c;
    const std::string where = "coordinators." + name;
    if (!entry.is_object()) return parseError(where + " is not an object");
    auto host = readString(entry, "public_hostname", where);
    if (!host) return host.error();
    c.PublicHostname = std::move(*host);
    struct Field {
        const char* key;
        int64_t* target;
    };
    // Each port is written into c through its pointer. The first bad port returns its error, so
    // the caller skips the whole entry.
    for (const Field& f : {Field{"leader_port", &c.LeaderPort}, Field{"election_port", &c.ElectionPort},
                           Field{"client_port", &c.ClientPort}}) {
        auto port = readInteger(entry, f.key, where);
        if (!port) return port.error();
        *f.target = *port;
    }
    return c;
}

}  // namespace

std::string EnsembleStateFilePath(std::string_view storageFolder, std::string_view runnerName) {
    return JoinPath({storageFolder, runnerName, "services/client-forwarder/managed/ensemble-state-file.json"});
}

Result<EnsembleState> ParseEnsembleState(std::string_view content) {
    // With exceptions off, a syntax error only shows as a discarded value, so the reason has to be
    // found separately below.
    Json doc = Json::parse(content, nullptr, /*allow_exceptions=*/false);
    if (doc.is_discarded()) {
        // Parse again with exceptions only to learn what is wrong.
        try {
            [[maybe_unused]] Json reparsed = Json::parse(content);
        } catch (const Json::exception& e) {
            return parseError(e.what());
        }
        return parseError("invalid JSON");
    }
    EnsembleState state;
    // A JSON null document gives an empty state rather than an error, as does a missing or null
    // coordinators member further down.
    if (doc.is_null()) return state;
    if (!doc.is_object()) return parseError("the document is not an object");
    auto coordinators = doc.find("coordinators");
    if (coordinators == doc.end() || coordinators->is_null()) return state;
    if (!coordinators->is_object()) return parseError("coordinators is not an object");
    // ordered_json keeps members in insertion order, which is how Coordinators ends up in document
    // order.
    for (const auto& [name, entry] : coordinators->items()) {
        auto c = readCoordinator(name, entry);
        if (!c) {
            // One malformed entry must not hide the coordinators that are fine.
            state.Skipped.push_back(fmt::format("skipping coordinator {}: {}", name, c.error().message()));
            continue;
        }
        state.Coordinators.push_back(std::move(*c));
    }
    return state;
}

Result<EnsembleState> ReadEnsembleStateFile(world::FileSystem& fs, const std::string& path) {
    auto content = world::ReadHostFile(fs, path, world::kSmallFileCap);
    if (!content)
        return content.error().Wrap("unable to open clientForwarder configuration: {}", content.error().message());
    return ParseEnsembleState(*content);
}

Result<EnsembleState> ReadEnsembleState(world::FileSystem& fs, std::string_view storageFolder,
                                        std::string_view runnerName) {
    return ReadEnsembleStateFile(fs, EnsembleStateFilePath(storageFolder, runnerName));
}

}  // namespace gvx::discovery
