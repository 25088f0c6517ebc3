#pragma once

#include <mutex>

namespace ov::platform {

// The per-object lock of the capture pipeline's status fields (re-entrant on one thread).
using RecursiveLock = std::recursive_mutex;
using RecursiveLockGuard = std::lock_guard<std::recursive_mutex>;

} // namespace ov::platform
