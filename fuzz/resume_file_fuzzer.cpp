// Feeds arbitrary bytes to the resume file's reader and writes the records back.

#include <cstdint>
#include <string_view>

#include "property.h"
#include "uploader/resume_file_invariants.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::string_view input(reinterpret_cast<const char*>(data), size);
    requireProperty(gvx::uploader::invariants::checkResumeFile(input));
    return 0;
}
