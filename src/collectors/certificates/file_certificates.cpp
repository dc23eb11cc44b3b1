#include "collectors/certificates/file_certificates.h"

#include "collectors/certificates/pem_blocks.h"
#include "world/fs_util.h"

namespace gvx::collectors::certificates {

std::vector<FileCertificate> getFileCertificates(world::FileSystem& fs, const std::string& path,
                                                 const logging::Logger& logger) {
    std::vector<FileCertificate> records;
    auto content = world::ReadFile(fs, path);
    if (!content) {
        logger.Warnf("Unable to read certificate file from {}: {}", path, content.error().message());
        return records;
    }
    std::string_view rest = *content;
    while (auto block = DecodePEM(rest)) {
        if (block->Type != "CERTIFICATE") continue;
        auto cert = ParseCertificate(block->Bytes);
        if (!cert) {
            logger.Warnf("Could not parse certificate from file {}: {}", path, cert.error().message());
            continue;
        }
        records.push_back(FileCertificate{path, ReadFacts(**cert)});
    }
    return records;
}

}  // namespace gvx::collectors::certificates
