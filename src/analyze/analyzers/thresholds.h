#pragma once
// The thresholds of the built-in analyzers, in one place, so that support can see and tune what
// turns a figure into a warning or a failure.

#include <chrono>
#include <cstddef>

namespace gvx::analyze::thresholds {

// Certificates: days of validity left.
inline constexpr std::chrono::days kCertificateWarnWithin{30};
inline constexpr std::chrono::days kCertificateFailWithin{7};

// Disks: percent of space or inodes in use.
inline constexpr int kDiskUseWarnPercent = 85;
inline constexpr int kDiskUseFailPercent = 95;

// Memory: available memory as a percent of the total.
inline constexpr double kMemoryAvailableWarnPercent = 10.0;

// Platform: days left on the licence.
inline constexpr std::chrono::days kLicenceWarnWithin{30};
inline constexpr std::chrono::days kLicenceFailWithin{7};

// ZooKeeper, from the mntr figures.
inline constexpr long long kZooKeeperOutstandingRequestsWarn = 10;
inline constexpr double kZooKeeperAverageLatencyWarnMs = 100.0;
inline constexpr double kZooKeeperMaxLatencyWarnMs = 1000.0;

// Service logs: how many messages are listed per service, and how much is kept while counting.
inline constexpr std::size_t kTopErrorMessages = 5;
inline constexpr std::size_t kMaxServicesTracked = 200;
inline constexpr std::size_t kMaxDistinctErrorMessages = 10000;
inline constexpr std::size_t kMaxErrorMessageChars = 200;

}  // namespace gvx::analyze::thresholds
