#pragma once

#include "platform/desktop_appearance.h"

#include <memory>

namespace velloria {

// The desktop's light or dark on the platform the app runs on: the desktop portal on the
// session's D-Bus (Linux), the application's effective appearance (macOS), none elsewhere.
// Connects to the bus and asks as it is made, without waiting for the answer: make it after
// the first paint all the same.
std::unique_ptr<DesktopAppearance> makeSystemAppearance();

} // namespace velloria
