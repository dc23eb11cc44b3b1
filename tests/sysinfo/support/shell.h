#pragma once
// Output of a shell command, for comparing the provider's facts with the host's own tools.

#include <stdio.h>

#include <string>

namespace gvx::sysinfo::testing {

// Standard output with trailing line feeds removed; empty when the command cannot run.
inline std::string Shell(const std::string& command) {
    std::string out;
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) return out;
    char buf[4096];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    pclose(p);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

}  // namespace gvx::sysinfo::testing
