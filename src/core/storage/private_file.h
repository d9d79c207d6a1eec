#pragma once

#include <QString>

namespace velloria {

// Creates the file at `path` readable and writable by the user alone (0600) when it is missing,
// and narrows it to that when it is wider, before anything (SQLite) opens it: SQLite gives its
// journal and write-ahead log the same mode. False when the file cannot be made or narrowed.
bool createPrivateFile(const QString& path);

// Narrows the folder at `path` to its user alone (0700), and every file directly in it to 0600
// and every folder to 0700: what an older version or a wide umask left readable by others.
void narrowToOwner(const QString& path);

} // namespace velloria
