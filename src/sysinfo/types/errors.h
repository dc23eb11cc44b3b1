#pragma once
// Error helpers shared by every provider.

#include <string>
#include <vector>

#include "base/result.h"

namespace gvx::sysinfo::types {

// The answer of a fact or provider that this platform or host does not offer. A reader that
// answers it leaves its fields empty without failing the host.
Error NotImplemented();
bool IsNotImplemented(const Error& error);

// One error whose text holds every given error's text, one per line, in order.
Error JoinErrors(const std::vector<Error>& errors);

}  // namespace gvx::sysinfo::types
