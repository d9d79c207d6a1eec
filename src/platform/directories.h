#pragma once

#include <QString>

namespace velloria {

// The app's per-user data directory (on macOS in Application Support, on Linux under
// $XDG_DATA_HOME), created when missing. Throws std::runtime_error when it cannot be.
QString appDataDirectory();

// The system's directory for temporary files.
QString temporaryDirectory();

} // namespace velloria
