#pragma once
// Makes the Linux providers the ones the registry answers with.

#include "sysinfo/registry/registry.h"

namespace gvx::sysinfo::providers::linuxos {

// One host creator and one process creator, each reading below the options' Hostfs.
Status Register(registry::Registry& registry);

}  // namespace gvx::sysinfo::providers::linuxos
