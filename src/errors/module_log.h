// The library's own log object and the log lock, made when the module is loaded and gone when
// it is unloaded (defined with the other process-wide objects, module/process_objects.cpp).
// Instances that callers make have nothing to do with the lock.
#pragma once

#include <tessel/log.h>

#include "platform/lock.h"

namespace tessel::errors {

struct ModuleLog {
  CQvFunLog instance;
  tessel::platform::RecursiveLock lock;
};
extern ModuleLog g_module_log;

}  // namespace tessel::errors
