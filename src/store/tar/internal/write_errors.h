#pragma once
// Error texts of the bundle's tar writer.

namespace gvx::store::tar::internal {

inline constexpr const char* kWriteAfterClose = "archive/tar: write after close";
inline constexpr const char* kWriteTooLong = "archive/tar: write too long";

}  // namespace gvx::store::tar::internal
