#pragma once
// The environment variables whose values carry ZooKeeper credentials or tokens. Header-only, so
// that whatever quotes bundle text (the analysis) redacts the same names as the collector.

#include <array>
#include <string_view>

namespace gvx::collectors::gvxapi {

inline constexpr std::array<std::string_view, 6> kCredentialVariables{
    "TORVE_ALLOCATORS_SHARED_ZK", "TORVE_ALLOCATORS_SHARED_ZK_ENCODED", "TORVE_ZK_READWRITE",
    "TORVE_RUNNER_ZK_AUTH_JSON",  "TORVE_RUNNER_ZK_ACL_JSON",           "NORVANE_APM_SECRET_TOKEN",
};

// Member names whose values the collector replaces wherever they occur in an answer.
inline constexpr std::array<std::string_view, 2> kCredentialMembers{"access_key", "secret_key"};

}  // namespace gvx::collectors::gvxapi
