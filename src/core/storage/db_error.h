#pragma once

#include "core/storage/sqlite_file.h"

namespace velloria {

// A failure of the local database, carrying SQLite's own message and what the user can do
// about it.
class DbError : public StorageError {
public:
    using StorageError::StorageError;
};

} // namespace velloria
