#pragma once
// What the platform API collector asks the coordinator for: the version probe and the fixed
// table of tasks, each guarded by the platform versions that know its path.

#include "collectors/gvxapi/task.h"

namespace gvx::collectors::gvxapi {

// GET /api/v1/platform, stored as "platform.json".
Task GVXversionTask();

// The 19 rows, in the order they are started.
Tasks GVXtasks();

}  // namespace gvx::collectors::gvxapi
