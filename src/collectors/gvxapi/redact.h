#pragma once
// The two Cleanup steps that redact credentials from platform API answers before they are stored.

#include "collectors/gvxapi/redact_fields.h"         // removeSensitiveInformation
#include "collectors/gvxapi/redact_keeping_order.h"  // DeploymentRedactorKeepingOrder
