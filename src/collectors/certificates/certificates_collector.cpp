/*
 * Runs the certificates collector: one TLS probe of the configured API endpoint, then a walk of
 * the storage folder that parses every .pem or .crt file it meets. Each certificate becomes one
 * compact JSON line appended to a single buffer, which is stored as certificates.ndjson once the
 * walk is done. Failures of the probe, of single files or of folders are logged and passed over;
 * only a failed walk fails the run. WalkPath tracks the folders on the current descent so that a
 * link cycle is cut off.
 */
#include "collectors/certificates/certificates_collector.h"

#include <cerrno>
#include <charconv>
#include <map>
#include <utility>
#include <vector>

#include "base/json.h"
#include "collectors/certificates/file_certificates.h"
#include "collectors/certificates/remove_lbr.h"
#include "world/fs_util.h"
#include "world/host_walk.h"

namespace gvx::collectors::certificates {

namespace {

bool hasSuffix(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// The file name pattern ".*(\.pem|\.crt)$": a path ending in .pem or .crt, case-sensitive.
bool isCertificateFileName(std::string_view path) { return hasSuffix(path, ".pem") || hasSuffix(path, ".crt"); }

// Both errno values count as a permission problem, which is logged as a warning rather than an
// error.
bool isPermissionError(const Error& err) { return err.errnum() == EACCES || err.errnum() == EPERM; }

// If serializing throws, nothing of the record is appended, because the dump finishes before the
// append.
void appendRecord(std::string& out, const nlohmann::ordered_json& record, const logging::Logger& logger) {
    try {
        out += DumpJSONCompact(record);
        out += '\n';
    } catch (const std::exception& e) {
        logger.Errorf("Error while serializing certificate: {}", e.what());
    }
}

// The folders on the walk's current path, so that a symbolic link back to one of them is not
// followed round and round.
class WalkPath {
public:
    // Whether `path` (a folder with the given identity) is already on the current path.
    bool Enter(const std::string& path, const world::FileInfo& info) {
        // Pops every folder that is not an ancestor of path, leaving the chain down to path's
        // parent. E.g. with stack /a, /a/b and path /a/bc, /a/b is popped because the next
        // character is not '/'; "/" stays as an ancestor of everything.
        while (!stack_.empty() && !(path.size() > stack_.back().first.size() &&
                                    path.compare(0, stack_.back().first.size(), stack_.back().first) == 0 &&
                                    (stack_.back().first == "/" || path[stack_.back().first.size()] == '/'))) {
            stack_.pop_back();
        }
        const std::pair<uint64_t, uint64_t> id{info.dev, info.ino};
        // A zero device and inode pair counts as unknown and never matches, so such folders are
        // never reported as loops.
        if (id != std::pair<uint64_t, uint64_t>{0, 0}) {
            for (const auto& [p, seen] : stack_) {
                if (seen == id) return true;
            }
        }
        stack_.emplace_back(path, id);
        return false;
    }

private:
    std::vector<std::pair<std::string, std::pair<uint64_t, uint64_t>>> stack_;
};

}  // namespace

EndpointAddress SplitEndpoint(const std::string& url) {
    EndpointAddress out;
    size_t scheme = url.find("://");
    if (scheme == std::string::npos) return out;
    std::string authority = url.substr(scheme + 3);
    authority = authority.substr(0, authority.find_first_of("/?#"));
    if (size_t at = authority.rfind('@'); at != std::string::npos) authority.erase(0, at + 1);
    std::string host;
    std::string port;
    if (!authority.empty() && authority[0] == '[') {
        size_t close = authority.find(']');
        // A bracketed host needs ':' right after ']'; otherwise the result stays "" and 0.
        if (close == std::string::npos || close + 1 >= authority.size() || authority[close + 1] != ':') return out;
        host = authority.substr(1, close - 1);
        port = authority.substr(close + 2);
    } else {
        size_t colon = authority.find(':');
        if (colon == std::string::npos || authority.find(':', colon + 1) != std::string::npos) return out;
        host = authority.substr(0, colon);
        port = authority.substr(colon + 1);
    }
    out.host = host;
    out.portText = port;
    int value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    // Text that is not wholly a number keeps portText but sets port to 0; e.g. "80x" gives 0.
    out.port = (ec == std::errc() && end == port.data() + port.size()) ? value : 0;
    return out;
}

Outcome CertificatesCollector::Run(config::Config cfg) {
    const logging::Logger logger = cfg.NewLogger("certificates");
    std::string out;

    const EndpointAddress endpoint = SplitEndpoint(cfg.APIendpoint);
    // limits_ bound the connect and handshake times of the probe.
    auto host = getHostCertificate(endpoint.host, endpoint.port, logger, limits_);
    if (host) {
        appendRecord(out, ToJSON(*host), logger);
    } else {
        // The error may quote what a non-TLS server answered; one log record stays one line.
        logger.Errorf("Error while getting certificate from host {}:{}: {}", endpoint.host, endpoint.portText,
                      removeLBR(host.error().message()));
    }

    WalkPath onPath;
    Status walked = world::WalkBeneath(
        cfg, cfg.NorvaneFolder,
        [&](const std::string& path, const world::HostEntry* entry, const Error* err) -> Status {
            const world::FileInfo* info = entry != nullptr ? &entry->info : nullptr;
            // An error never ends the walk from here: a denied folder is answered with SkipDir,
            // and everything else is answered with Ok after logging.
            if (err) {
                if (isPermissionError(*err)) {
                    if (info && info->IsDir()) {
                        logger.Warnf("Permission denied for dir {}", path);
                        return world::SkipDir();
                    }
                    logger.Warnf("Permission denied for file {}", path);
                } else {
                    logger.Errorf("Error {}", err->message());
                }
                return Ok();
            }
            // An entry without status has nothing to check.
            if (!info) return Ok();
            if (entry->keptLink) {
                // Only the links this walk would have read are worth a word.
                if (isCertificateFileName(path)) {
                    logger.Warnf("Not following symbolic link {} to {}: it leads outside {}", path, info->linkTarget,
                                 cfg.NorvaneFolder);
                }
                return Ok();
            }
            if (info->IsDir()) {
                // A folder whose device and inode are already on the current path was reached
                // again through a link.
                if (onPath.Enter(path, *info)) {
                    logger.Errorf("Error {}: symbolic link loop, not followed", path);
                    return world::SkipDir();
                }
                return Ok();
            }
            if (!isCertificateFileName(path)) return Ok();
            // entry->source is where the content is read, the target of a followed link, while the
            // records keep the walked path.
            for (const FileCertificate& record : getFileCertificates(cfg, path, entry->source, *info, logger)) {
                appendRecord(out, ToJSON(record), logger);
            }
            return Ok();
        });
    // A failed walk fails the collector, and the records gathered so far are not stored.
    if (!walked) return Outcome::Failed(walked.error());

    (void)cfg.Store.AddSystemData("certificates.ndjson", out);
    return Outcome::Collected("collected information on certificates");
}

}  // namespace gvx::collectors::certificates
