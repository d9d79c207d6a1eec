#include "core/storage/sqlite_file.h"

#include <SQLiteCpp/Exception.h>
#include <sqlite3.h>

#ifndef SQLITE3MC_VERSION_STRING
#error "built against another SQLite than the app's own engine (src/sqlite)"
#endif

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>
#include <string_view>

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

// SQLCipher 4's page: every encrypted file is made of whole ones.
constexpr qint64 kCipherPage = 4096;
constexpr QByteArrayView kPlainHeader{"SQLite format 3\0", 16};

// SQLCipher's raw key form, x'<64 hex digits>': the key used as it is, without derivation. Built
// in memory of its own, wiped when dropped.
Secret keySpec(const DataKey& key)
{
    static constexpr char kHex[] = "0123456789abcdef";
    Secret spec(3 + 2 * DataKey::kSize);
    char* out = reinterpret_cast<char*>(spec.data());
    out[0] = 'x';
    out[1] = '\'';
    for (std::size_t i = 0; i < DataKey::kSize; ++i) {
        out[2 + 2 * i] = kHex[key.bytes()[i] >> 4];
        out[3 + 2 * i] = kHex[key.bytes()[i] & 0xF];
    }
    out[spec.size() - 1] = '\'';
    return spec;
}

// Has the engine wipe what it frees from now on, in every connection of the process: the pages
// of an encrypted file it read and the keys it was handed do not linger in freed memory.
void wipeFreedMemory(SQLite::Database& db)
{
    db.exec("PRAGMA memory_security=fill");
}

// Keys the connection before anything is read.
void applyKey(SQLite::Database& db, const DataKey& key)
{
    wipeFreedMemory(db);
    const Secret spec = keySpec(key);
    const int rc = sqlite3_key_v2(db.getHandle(), "main", spec.data(), int(spec.size()));
    if (rc != SQLITE_OK)
        throw StorageError(std::string("cannot key the file: ") + sqlite3_errmsg(db.getHandle()),
                           StorageError::kindOf(rc));
}

// Whether a file SQLite could not read is, by its shape, an encrypted one (whole pages behind a
// salt) rather than something else: a wrong key must never pass for damage.
bool looksEncrypted(const QString& path)
{
    const qint64 size = QFileInfo(path).size();
    return sqliteFormOf(path) == SqliteForm::Encrypted && size > 0 && size % kCipherPage == 0;
}

// Reads the schema once, so that a file the key does not open says so here, before any hook runs.
void checkKey(SQLite::Database& db, const QString& path)
{
    try {
        db.execAndGet("SELECT count(*) FROM sqlite_master");
    } catch (const SQLite::Exception& e) {
        if ((e.getErrorCode() & 0xFF) == SQLITE_NOTADB && looksEncrypted(path))
            throw StorageError(std::string("the key does not open this encrypted file (") +
                                   e.what() + ")",
                               StorageError::Kind::WrongKey);
        throw;
    }
}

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
    // A plain file where an encrypted one belongs: a conversion stopped half-way, finished now.
    if (spec.key && sqliteFormOf(path) == SqliteForm::Plain)
        convertSqliteFile(path, SqliteForm::Encrypted, *spec.key, spec.prepare);
    makePrivate(path);
    SQLite::Database db(path.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
    if (spec.key) applyKey(db, *spec.key);
    db.setBusyTimeout(2000);
    checkKey(db, path);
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
        const StorageError error = StorageError::of(qPrintable(path), e);
        // A file the key does not open is someone's words: never moved.
        if (spec.unusable == SqliteFileSpec::Unusable::Refuse || !QFileInfo::exists(path) ||
            error.kind == StorageError::Kind::WrongKey)
            throw error;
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

SQLite::Database openSqliteReader(const SqlitePath& file)
{
    const QString& path = file.path;
    const DataKeyPtr& key = file.key;
    try {
        const SqliteForm form = sqliteFormOf(path);
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        if (key && form == SqliteForm::Encrypted) applyKey(db, *key);
        db.setBusyTimeout(2000);
        if (form == SqliteForm::Encrypted) checkKey(db, path);
        // A reader goes through the file once: a small cache is as fast and holds far less.
        db.exec("PRAGMA cache_size=-256");
        return db;
    } catch (const std::exception& e) {
        throw StorageError::of(qPrintable(path), e);
    }
}

SqliteForm sqliteFormOf(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return SqliteForm::Missing;
    const QByteArray head = file.read(kPlainHeader.size());
    if (head.isEmpty()) return SqliteForm::Missing;
    return head == kPlainHeader ? SqliteForm::Plain : SqliteForm::Encrypted;
}

namespace {

// Makes what was written to `path` (a file or a folder) durable.
void syncToDisk(const QString& path, int flags)
{
    const int fd = ::open(QFile::encodeName(path).constData(), flags | O_CLOEXEC);
    if (fd < 0) throw StorageError("cannot open " + path.toStdString() + " to sync it");
    const int rc = ::fsync(fd);
    const int error = errno;
    ::close(fd);
    if (rc != 0)
        throw StorageError("cannot sync " + path.toStdString() + ": " + std::strerror(error),
                           error == ENOSPC ? StorageError::Kind::Full : StorageError::Kind::Other);
}

void removeWithJournals(const QString& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        QFile::remove(path + QLatin1String(suffix));
}

// The file's schema, as a check that a converted copy holds what its source held.
struct Shape {
    int version = 0;
    int objects = 0;
    bool operator==(const Shape&) const = default;
};

Shape shapeOf(SQLite::Database& db)
{
    return {db.execAndGet("PRAGMA user_version").getInt(),
            db.execAndGet("SELECT count(*) FROM sqlite_master").getInt()};
}

// Converts the connection's file to be encrypted with `key`, or plain without one.
void rekey(SQLite::Database& db, const DataKey* key)
{
    int rc = SQLITE_OK;
    if (key) {
        const Secret spec = keySpec(*key);
        rc = sqlite3_rekey_v2(db.getHandle(), "main", spec.data(), int(spec.size()));
    } else {
        rc = sqlite3_rekey_v2(db.getHandle(), "main", "", 0);
    }
    if (rc != SQLITE_OK)
        throw StorageError(std::string("cannot convert the copy: ") +
                               sqlite3_errmsg(db.getHandle()),
                           StorageError::kindOf(rc));
}

// Writes the encrypted file's rows to `copy`, a plain file: the file copied and rewritten in
// place without its key.
void writePlainCopy(const QString& path, const QString& copy, const DataKey& key)
{
    if (!QFile::copy(path, copy))
        throw StorageError("cannot copy the file beside itself", StorageError::Kind::Unwritable);
    QFile::setPermissions(copy, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    SQLite::Database converting(copy.toStdString(), SQLite::OPEN_READWRITE);
    applyKey(converting, key);
    // A scratch copy: checked whole afterwards, and dropped if anything stops it, so it needs
    // no journal; its temporary pages stay in memory, never in a plain file elsewhere.
    converting.exec("PRAGMA temp_store=MEMORY");
    converting.exec("PRAGMA journal_mode=OFF");
    converting.exec("PRAGMA synchronous=OFF");
    rekey(converting, nullptr);
}

// Writes the plain file's rows to `copy`, encrypted with `key`, in one pass: the engine's
// VACUUM INTO a keyed file. (Keying a copy in place rebuilds the whole file in memory to make
// room for each page's nonce and tag, and takes a third longer.) The key reaches the engine in
// the copy's name, built in wiped memory and bound, never in SQL text; the engine's own copies
// of that name are wiped when freed (memory_security), and its error messages, which may
// quote the name, are not passed on.
void writeEncryptedCopy(const QString& path, const QString& copy, const DataKey& key)
{
    {
        QFile file(copy);
        if (!file.open(QIODevice::WriteOnly) ||
            !file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner))
            throw StorageError("cannot create the file's copy: " + file.errorString().toStdString(),
                               StorageError::Kind::Unwritable);
    }
    const QByteArray name = QUrl::fromLocalFile(copy).toEncoded();
    const Secret spec = keySpec(key);
    static constexpr std::string_view kKey = "?key=x%27", kEnd = "%27";
    const std::size_t hex = spec.size() - 3; // the digits between x' and '
    Secret uri(std::size_t(name.size()) + kKey.size() + hex + kEnd.size() + 1);
    char* out = reinterpret_cast<char*>(uri.data());
    out = std::copy(name.begin(), name.end(), out);
    out = std::copy(kKey.begin(), kKey.end(), out);
    out = std::copy_n(reinterpret_cast<const char*>(spec.data()) + 2, hex, out);
    out = std::copy(kEnd.begin(), kEnd.end(), out);
    *out = '\0';

    SQLite::Database source(path.toStdString(), SQLite::OPEN_READONLY);
    source.setBusyTimeout(2000);
    wipeFreedMemory(source);
    // The copy's pages are the cipher's, whatever the size of the plain file's.
    source.exec("PRAGMA page_size=" + std::to_string(kCipherPage));
    sqlite3* db = source.getHandle();
    sqlite3_stmt* vacuum = nullptr;
    int rc = sqlite3_prepare_v2(db, "VACUUM INTO ?", -1, &vacuum, nullptr);
    if (rc == SQLITE_OK)
        rc = sqlite3_bind_text(vacuum, 1, reinterpret_cast<const char*>(uri.data()), -1,
                               SQLITE_STATIC);
    if (rc == SQLITE_OK) rc = sqlite3_step(vacuum);
    sqlite3_finalize(vacuum);
    if (rc != SQLITE_DONE && rc != SQLITE_OK)
        throw StorageError(std::string("cannot write the encrypted copy: ") + sqlite3_errstr(rc),
                           StorageError::kindOf(rc));
}

} // namespace

bool convertSqliteFile(const QString& path, SqliteForm to, const DataKey& key,
                       const std::function<void(SQLite::Database&)>& prepare)
{
    if (to == SqliteForm::Missing) throw std::invalid_argument("a file converts to a form");
    const QString copy = path + QStringLiteral(".converting");
    const SqliteForm from = sqliteFormOf(path);
    if (from == SqliteForm::Missing || from == to) {
        removeWithJournals(copy); // what a killed conversion left
        if (from == SqliteForm::Encrypted) {
            // Encrypted already: with this key, or it is not this copy's file. Read and
            // write: a write-ahead log left behind by the last connection is recovered by the
            // first that reads, which a read-only connection cannot do ("database is locked").
            try {
                SQLite::Database file(path.toStdString(), SQLite::OPEN_READWRITE);
                applyKey(file, key);
                file.setBusyTimeout(2000);
                checkKey(file, path);
            } catch (const std::exception& e) {
                throw StorageError::of(qPrintable(path), e);
            }
        }
        return false;
    }
    const bool wasEncrypted = from == SqliteForm::Encrypted;
    try {
        removeWithJournals(copy);
        Shape shape;
        {
            // The file alone, its write-ahead log moved into it and removed: renamed over, the
            // new file must not meet the old file's log.
            SQLite::Database source(path.toStdString(), SQLite::OPEN_READWRITE);
            if (wasEncrypted) applyKey(source, key);
            source.setBusyTimeout(2000);
            checkKey(source, path);
            shape = shapeOf(source);
            const std::string mode = source.execAndGet("PRAGMA journal_mode=DELETE").getString();
            if (mode != "delete")
                throw StorageError("the file is in use (journal mode " + mode + ")",
                                   StorageError::Kind::Other);
        }
        if (wasEncrypted)
            writePlainCopy(path, copy, key);
        else
            writeEncryptedCopy(path, copy, key);
        syncToDisk(copy, O_RDONLY);
        {
            // Read afresh, as the next open will.
            SQLite::Database check(copy.toStdString(), SQLite::OPEN_READONLY);
            if (!wasEncrypted) applyKey(check, key);
            if (prepare) prepare(check);
            const std::string result = check.execAndGet("PRAGMA integrity_check").getString();
            if (result != "ok")
                throw StorageError("the converted copy is damaged: " + result,
                                   StorageError::Kind::NotADiary);
            if (!(shapeOf(check) == shape))
                throw StorageError("the converted copy lacks part of the file",
                                   StorageError::Kind::Other);
        }
        if (::rename(QFile::encodeName(copy).constData(), QFile::encodeName(path).constData()) != 0)
            throw StorageError(std::string("cannot put the converted file in place: ") +
                                   std::strerror(errno),
                               StorageError::Kind::Unwritable);
    } catch (const std::exception& e) {
        removeWithJournals(copy);
        throw StorageError::of(qPrintable(path), e);
    }
    syncToDisk(QFileInfo(path).absolutePath(), O_RDONLY | O_DIRECTORY);
    return true;
}

} // namespace velloria
