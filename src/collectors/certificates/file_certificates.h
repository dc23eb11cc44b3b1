#pragma once
// The certificates of one PEM file.

#include <string>
#include <vector>

#include "collectors/certificates/certificate_records.h"
#include "logging/logging.h"
#include "world/file_system.h"

namespace gvx::collectors::certificates {

// One record per CERTIFICATE block of the file, in file order; other blocks are skipped. An
// unreadable file (not a regular file, or larger than 1 MiB: certificate files are small) or a
// block that does not parse is logged as a warning and left out. `source` is where the content
// is read (a followed link's target) with its status `seen`; records name `path`.
std::vector<FileCertificate> getFileCertificates(world::FileSystem& fs, const std::string& path,
                                                 const logging::Logger& logger);
std::vector<FileCertificate> getFileCertificates(world::FileSystem& fs, const std::string& path,
                                                 const std::string& source, const world::FileInfo& seen,
                                                 const logging::Logger& logger);

}  // namespace gvx::collectors::certificates
