/*
 * Reads one PEM file through the host file system, capped at the small-file size, and turns each
 * CERTIFICATE block into a FileCertificate record. Both overloads share certificatesIn. The second
 * overload reads from a separate source with a known status, while its records still name the
 * walked path.
 */
#include "collectors/certificates/file_certificates.h"

#include "collectors/certificates/pem_blocks.h"
#include "world/host_reader.h"

namespace gvx::collectors::certificates {

namespace {

std::vector<FileCertificate> certificatesIn(const Result<std::string>& content, const std::string& path,
                                            const logging::Logger& logger) {
    std::vector<FileCertificate> records;
    // An unreadable file gives no records, only a warning.
    if (!content) {
        logger.Warnf("Unable to read certificate file from {}: {}", path, content.error().message());
        return records;
    }
    std::string_view rest = *content;
    while (auto block = DecodePEM(rest)) {
        // Blocks of other types are skipped and a block that fails to parse is logged, so one bad
        // certificate does not hide the others in the file.
        if (block->Type != "CERTIFICATE") continue;
        auto cert = ParseCertificate(block->Bytes);
        if (!cert) {
            logger.Warnf("Could not parse certificate from file {}: {}", path, cert.error().message());
            continue;
        }
        // The parsed X509 is released when cert leaves scope; only the extracted text is kept.
        records.push_back(FileCertificate{path, ReadFacts(**cert)});
    }
    return records;
}

}  // namespace

std::vector<FileCertificate> getFileCertificates(world::FileSystem& fs, const std::string& path,
                                                 const logging::Logger& logger) {
    return certificatesIn(world::ReadHostFile(fs, path, world::kSmallFileCap), path, logger);
}

std::vector<FileCertificate> getFileCertificates(world::FileSystem& fs, const std::string& path,
                                                 const std::string& source, const world::FileInfo& seen,
                                                 const logging::Logger& logger) {
    return certificatesIn(world::ReadHostFile(fs, source, seen, world::kSmallFileCap), path, logger);
}

}  // namespace gvx::collectors::certificates
