#pragma once

#include <QString>

#include <stdexcept>

namespace velloria {

// The data directory cannot be made or written.
class DataDirectoryError : public std::runtime_error {
public:
    DataDirectoryError(const QString& path, const std::string& what)
        : std::runtime_error(what), path(path)
    {}
    QString path;
};

// The app's per-user data directory (on macOS in Application Support, on Linux under
// $XDG_DATA_HOME), named after the app alone whatever its organisation, created when missing.
// It and everything directly in it are narrowed to the user alone (0700 folders, 0600 files)
// where an older version or a wide umask left them open. Throws DataDirectoryError when it
// cannot be made or written.
QString appDataDirectory();

// Moves what an older version kept in the settings file of no organisation ("Unknown
// Organization") into the app's own, once: the window's size and place stay.
void adoptSettingsWithoutOrganisation();

// The system's directory for temporary files.
QString temporaryDirectory();

} // namespace velloria
