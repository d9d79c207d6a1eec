#include "core/storage/sqlite_file.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velloria {

StorageError::Kind StorageError::kindOf(int sqliteCode)
{
    switch (sqliteCode & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Kind::Unwritable;
    case SQLITE_FULL:
        return Kind::Full;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return Kind::NotADiary;
    default:
        return Kind::Other;
    }
}

StorageError StorageError::of(const char* what, const std::exception& e)
{
    if (const auto* storage = dynamic_cast<const StorageError*>(&e))
        return StorageError(std::string(what) + ": " + e.what(), storage->kind);
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e);
    return StorageError(std::string(what) + ": " + e.what(),
                        sqlite ? kindOf(sqlite->getExtendedErrorCode()) : Kind::Other);
}

namespace {

// Creates the file readable by the user alone when it is missing, and narrows it when it is
// wider, before SQLite opens it. A file that cannot be opened for writing is left to SQLite,
// which opens it for reading only.
void makePrivate(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    const int fd = ::open(native.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);
    ::close(fd);
}

SqliteFile open(const QString& path, const SqliteFileSpec& spec)
{
    makePrivate(path);
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    db.setBusyTimeout(2000);
    if (spec.prepare) spec.prepare(db);
    const bool readOnly = sqlite3_db_readonly(db.getHandle(), "main") == 1;
    // What is deleted is overwritten, freed pages included: no deleted word stays in the file.
    db.exec("PRAGMA secure_delete=ON");
    if (spec.cacheKiB > 0) db.exec("PRAGMA cache_size=-" + std::to_string(spec.cacheKiB));
    if (spec.checkFirst) {
        const std::string check = db.execAndGet("PRAGMA quick_check").getString();
        if (check != "ok")
            throw StorageError("the file is damaged: " + check, StorageError::Kind::NotADiary);
    }
    if (spec.version) {
        const int version = db.execAndGet("PRAGMA user_version").getInt();
        if (version > *spec.version)
            throw StorageError("written by a newer version of Velloria (schema " +
                                   std::to_string(version) + "; this version reads schema " +
                                   std::to_string(*spec.version) + ")",
                               StorageError::Kind::Newer);
        if (version != *spec.version) {
            if (version != 0 && version < spec.oldest)
                throw StorageError("of another version (schema " + std::to_string(version) + ")",
                                   StorageError::Kind::NotADiary);
            if (version == 0 && db.execAndGet("SELECT count(*) FROM sqlite_master").getInt() != 0)
                throw StorageError("the file holds something else", StorageError::Kind::NotADiary);
            db.exec("BEGIN EXCLUSIVE");
            try {
                if (spec.create) spec.create(db, version);
                db.exec("PRAGMA user_version = " + std::to_string(*spec.version));
                db.exec("COMMIT");
            } catch (...) {
                db.exec("ROLLBACK");
                throw;
            }
        }
    }
    // A file that can only be read stays in its own journal mode and fails on the first write.
    if (!readOnly)
        db.exec(spec.journal == SqliteFileSpec::Journal::Wal ? "PRAGMA journal_mode=WAL"
                                                             : "PRAGMA journal_mode=DELETE");
    db.exec(spec.durability == SqliteFileSpec::Durability::Full ? "PRAGMA synchronous=FULL"
                                                                : "PRAGMA synchronous=NORMAL");
    if (spec.ready) spec.ready(db);
    return {std::move(db), {}, readOnly};
}

// Moves an unusable file (and its journal) aside under a name of its own: kept, never deleted.
QString setAside(const QString& path)
{
    const QString aside =
        path + QStringLiteral(".unreadable-") +
        QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    if (!QFile::rename(path, aside)) return {};
    for (const char* suffix : {"-wal", "-shm"})
        QFile::rename(path + QLatin1String(suffix), aside + QLatin1String(suffix));
    return aside;
}

} // namespace

SqliteFile openSqliteFile(const QString& path, const SqliteFileSpec& spec)
{
    try {
        return open(path, spec);
    } catch (const std::exception& e) {
        if (spec.unusable == SqliteFileSpec::Unusable::Refuse || !QFileInfo::exists(path))
            throw StorageError::of(qPrintable(path), e);
        const QString aside = setAside(path);
        if (aside.isEmpty()) throw StorageError::of(qPrintable(path), e);
        try {
            SqliteFile file = open(path, spec);
            file.setAside = aside;
            return file;
        } catch (const std::exception& again) {
            throw StorageError::of(qPrintable(path), again);
        }
    }
}

SQLite::Database openSqliteReader(const QString& path)
{
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        db.setBusyTimeout(2000);
        // A reader goes through the file once: a small cache is as fast and holds far less.
        db.exec("PRAGMA cache_size=-256");
        return db;
    } catch (const std::exception& e) {
        throw StorageError::of(qPrintable(path), e);
    }
}

} // namespace velloria
