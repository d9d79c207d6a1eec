#pragma once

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
};

// An open connection to one of the app's SQLite files.
struct SqliteFile {
    SQLite::Database db;
    // Where an unusable file was set aside; empty when none was.
    QString setAside;
    // Only reads are possible (the file, its folder or its disk forbid writing).
    bool readOnly = false;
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
// each read sees what the writer has committed so far. Throws StorageError.
SQLite::Database openSqliteReader(const QString& path);

} // namespace velloria
