#pragma once

#include "core/vault/data_key.h"

#include <SQLiteCpp/Database.h>

#include <QString>

#include <functional>
#include <optional>
#include <stdexcept>
#include <string>

namespace velloria {

// A failure of one of this computer's SQLite files, carrying SQLite's own message and what the
// user can do about it. The diary's, the drafts' and the search index's errors are of this type.
class StorageError : public std::runtime_error {
public:
    enum class Kind {
        Other,
        Unwritable, // the file or its folder cannot be written (permissions, a read-only disk)
        Full,       // the disk is full
        NotADiary,  // damaged, or not a database at all
        Newer,      // written by a newer version
        WrongKey,   // encrypted, and the key given (or none) does not open it: left untouched
    };
    explicit StorageError(const std::string& what, Kind kind = Kind::Other)
        : std::runtime_error(what), kind(kind)
    {}
    // The kind of SQLite's (primary or extended) result code.
    static Kind kindOf(int sqliteCode);
    // `what` went wrong: `e`'s message after it, and its kind when it is SQLite's.
    static StorageError of(const char* what, const std::exception& e);
    Kind kind;
};

// How one of the app's SQLite files is kept.
struct SqliteFileSpec {
    // The schema this build reads and writes (SQLite's user version); none for a file that takes
    // another file's pages whole (a backup copy).
    std::optional<int> version = 1;
    // Runs on every connection before anything else (an extension, a tokenizer).
    std::function<void(SQLite::Database&)> prepare;
    // Brings the schema from `from` (0: an empty file) to `version`, inside one exclusive
    // transaction. A file of another version than these reach is refused.
    std::function<void(SQLite::Database&, int from)> create;
    // The oldest version `create` brings up to date; an older file is refused.
    int oldest = 0;
    // What becomes of a file that cannot be used (damaged, not a database, of a newer or another
    // version): refused with a StorageError (the diary: never touched), or set aside under another
    // name and begun anew (drafts: kept for whoever wants to look).
    enum class Unusable { Refuse, SetAside };
    Unusable unusable = Unusable::Refuse;
    // Whether a commit reaches the disk before it returns (a user's words) or may be lost to a
    // power cut (derived data that is made again).
    enum class Durability { Full, Normal };
    Durability durability = Durability::Full;
    // A write-ahead log (many readers beside one writer) or one self-contained file.
    enum class Journal { Wal, Delete };
    Journal journal = Journal::Wal;
    // Reads the whole file once at open (small files, where damage must be found before use).
    bool checkFirst = false;
    // The most SQLite keeps of the file's pages in memory, in KiB; 0 leaves SQLite's 2 MiB.
    int cacheKiB = 0;
    // Runs once the file is open and its schema current; a failure here makes the file
    // unusable too (the drafts read their rows here).
    std::function<void(SQLite::Database&)> ready;
    // The key the file is encrypted with (SQLCipher 4's format, the key used as it is: no
    // derivation at each open); none for a plain file. A plain file opened with a key is
    // encrypted first: a conversion that a kill stopped is finished. A file the key does not
    // open fails with Kind::WrongKey and is never set aside.
    DataKeyPtr key;
};

// An open connection to one of the app's SQLite files.
struct SqliteFile {
    SQLite::Database db;
    // Where an unusable file was set aside; empty when none was.
    QString setAside;
    // Only reads are possible (the file, its folder or its disk forbid writing).
    bool readOnly = false;
};

// One of the app's SQLite files as whatever reads it through a connection of its own needs it:
// where it is, and the key it is encrypted with (none: plain). A plain file's path converts to it.
struct SqlitePath {
    SqlitePath(QString path, DataKeyPtr key = {}) : path(std::move(path)), key(std::move(key)) {}
    SqlitePath(const char* path) : path(QString::fromUtf8(path)) {}
    QString path;
    DataKeyPtr key;
};

// A text as SQLite's bindings take it.
inline std::string utf8(const QString& text)
{
    return text.toStdString();
}

// The one way the app opens its SQLite files for writing. The file is created readable by the
// user alone (0600) before SQLite opens it, so its journal takes the same mode, and narrowed when
// it was wider; secure_delete overwrites what is deleted; the schema version is checked and the
// schema made or brought up to date. Throws StorageError.
SqliteFile openSqliteFile(const QString& path, const SqliteFileSpec& spec);

// A connection that only reads one of the app's files, from any thread, with a small page cache:
// each read sees what the writer has committed so far. An encrypted file is read with `key`, a
// plain one as it is (a copy from before encryption was turned on). Throws StorageError.
SQLite::Database openSqliteReader(const SqlitePath& file);

// How one of the app's files is kept, told from its first bytes: a plain SQLite file begins with
// "SQLite format 3"; an encrypted one with a random salt.
enum class SqliteForm { Missing, Plain, Encrypted }; // Missing: no file, or an empty one
SqliteForm sqliteFormOf(const QString& path);

// Brings the file at `path` into form `to` (Plain or Encrypted with `key`), whole or not at all:
// it is copied beside itself, the copy converted, checked with integrity_check and renamed over
// the file. A kill at any moment leaves the old file or the new one, whole, and at most a copy
// that the next call removes. Nothing may have the file open meanwhile. Returns whether it
// converted (false: already in that form, or missing). Throws StorageError (Kind::WrongKey: the
// file is encrypted with another key), with the file as it was.
// `prepare` runs first on each connection to the file (a tokenizer its check needs).
bool convertSqliteFile(const QString& path, SqliteForm to, const DataKey& key,
                       const std::function<void(SQLite::Database&)>& prepare = {});

} // namespace velloria
