/*
 * Calls uname and copies its machine, release and node name fields into a KernelIdentity. A
 * failure keeps errno in the error.
 */
#include "sysinfo/providers/shared/kernel_identity.h"

#include <sys/utsname.h>

#include <cerrno>
#include <cstring>

#include <fmt/format.h>

namespace gvx::sysinfo::providers::shared {

Result<KernelIdentity> Uname() {
    struct utsname uts {};
    if (::uname(&uts) != 0) return Error(fmt::format("uname: {}", std::strerror(errno)), errno);
    return KernelIdentity{uts.machine, uts.release, uts.nodename};
}

}  // namespace gvx::sysinfo::providers::shared
