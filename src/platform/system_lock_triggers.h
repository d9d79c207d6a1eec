#pragma once

#include "platform/lock_triggers.h"

#include <memory>

namespace velloria {

// The lock triggers of the platform the app runs on: the login manager and the screen savers on
// the session's and the system's D-Bus (Linux), the screen lock, sleep and the app's state
// (macOS), none elsewhere. A bus or service that is missing only means its events never come.
// Connects to the buses as it is made: make it after the first paint.
std::unique_ptr<LockTriggers> makeSystemLockTriggers();

} // namespace velloria
