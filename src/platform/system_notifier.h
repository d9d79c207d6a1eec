#pragma once

#include "platform/desktop_notifier.h"

#include <memory>

namespace velloria {

// The notifications of the platform the app runs on: the desktop's notification server on the
// session's D-Bus (Linux), the user notification centre (macOS), none elsewhere. Connects to
// the bus as it is made: make it after the first paint.
std::unique_ptr<DesktopNotifier> makeSystemNotifier();

} // namespace velloria
