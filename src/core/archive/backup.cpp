#include "core/archive/backup.h"

#include "core/storage/db.h"
#include "core/storage/diary_reader.h"
#include "core/storage/sqlite_file.h"
#include "core/util/worker.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <cerrno>
#include <numeric>
#include <optional>

namespace velloria {

BackupError::BackupError(const QString& text) : DbError(text.toStdString()), message(text) {}

namespace {

// Why SQLite could not write the copy: the system's reason where it kept one.
WriteError copyFailure(const SQLite::Exception& e, sqlite3* copy, const QString& target)
{
    int error = copy ? sqlite3_system_errno(copy) : 0;
    switch (e.getErrorCode() & 0xFF) { // the primary code of an extended one
    case SQLITE_FULL:
        if (error == 0) error = ENOSPC; // SQLite's own "disk is full" keeps no errno
        break;
    case SQLITE_READONLY:
        if (error == 0) error = EROFS;
        break;
    case SQLITE_CANTOPEN:
        if (error == 0 && !QFileInfo(QFileInfo(target).path()).isDir()) error = ENOENT;
        break;
    default:
        break;
    }
    return writeError(error, error != 0 ? qt_error_string(error) : QString::fromUtf8(e.what()));
}

// Whether SQLite's failure during a backup was in writing the copy, not in reading the diary.
bool writingFailed(int code)
{
    code &= 0xFF;
    return code == SQLITE_FULL || code == SQLITE_IOERR || code == SQLITE_CANTOPEN ||
           code == SQLITE_READONLY || code == SQLITE_PERM;
}

} // namespace

void backupDiary(const SqlitePath& diary, const QString& target)
{
    const QString part = target + QStringLiteral(".part");
    const auto removePart = [&] {
        QFile::remove(part);
        QFile::remove(part + QStringLiteral("-journal"));
    };
    removePart();
    std::optional<SQLite::Database> copy;
    try {
        // A plain copy of an encrypted diary would leave its words in clear beside it: the copy
        // takes the diary's key, and SQLite copies pages between files of one form.
        SQLite::Database source = openSqliteReader(diary);
        source.setBusyTimeout(5000);
        {
            // Made here, private, so that a folder that is missing or read-only says so: SQLite
            // keeps no reason why it could not open a file. An empty file is an empty database.
            QFile made(part);
            errno = 0;
            if (!made.open(QIODevice::WriteOnly | QIODevice::NewOnly,
                           QFileDevice::ReadOwner | QFileDevice::WriteOwner)) {
                const int error = errno;
                throw writeError(error, qt_error_string(error));
            }
        }
        // One self-contained file: opened later, it grows no -wal or -shm beside it.
        SqliteFileSpec spec;
        spec.version = std::nullopt; // the diary's pages come whole, its schema with them
        spec.journal = SqliteFileSpec::Journal::Delete;
        spec.key = diary.key;
        copy.emplace(openSqliteFile(part, spec).db);
        SQLite::Backup backup(*copy, source);
        backup.executeStep();                     // every page, as one snapshot
        copy->exec("PRAGMA journal_mode=DELETE"); // the diary's pages said WAL
        const std::string check = copy->execAndGet("PRAGMA integrity_check").getString();
        if (check != "ok")
            throw BackupError(
                QStringLiteral("备份出的副本已损坏（%1）").arg(QString::fromStdString(check)));
    } catch (const SQLite::Exception& e) {
        const bool writing = writingFailed(e.getErrorCode());
        const WriteError failure = copyFailure(e, copy ? copy->getHandle() : nullptr, target);
        copy.reset();
        removePart();
        if (writing) throw failure;
        throw BackupError(QStringLiteral("无法读取日记（%1）").arg(QString::fromUtf8(e.what())));
    } catch (const StorageError& e) {
        // The diary could not be opened for reading, or the copy for writing.
        copy.reset();
        removePart();
        if (e.kind == StorageError::Kind::Full || e.kind == StorageError::Kind::Unwritable)
            throw writeError(e.kind == StorageError::Kind::Full ? ENOSPC : EACCES,
                             QString::fromUtf8(e.what()));
        throw BackupError(QStringLiteral("无法读取日记（%1）").arg(QString::fromUtf8(e.what())));
    } catch (...) {
        copy.reset();
        removePart();
        throw;
    }
    copy.reset();
    QFile::remove(target);
    errno = 0;
    if (!QFile::rename(part, target)) {
        const int error = errno;
        removePart();
        throw writeError(error, qt_error_string(error));
    }
}

QList<qsizetype> backupsToRemove(const QList<QDateTime>& taken)
{
    // Two rules, as common backup tools keep them; a copy either keeps stays.
    constexpr int kDays = 7;
    constexpr int kWeeks = 4;
    QList<qsizetype> order(taken.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return taken.at(a) > taken.at(b); });
    const auto weekOf = [](const QDate& day) {
        int year = 0;
        const int week = day.weekNumber(&year);
        return year * 100 + week;
    };
    QSet<QDate> days;
    QSet<int> weeks;
    QSet<qsizetype> kept;
    for (const qsizetype i : order) { // newest first: the first of a day or week is its newest
        const QDate day = taken.at(i).toLocalTime().date();
        if (days.size() < kDays && !days.contains(day)) {
            days.insert(day);
            kept.insert(i);
        }
        if (const int week = weekOf(day); weeks.size() < kWeeks && !weeks.contains(week)) {
            weeks.insert(week);
            kept.insert(i);
        }
    }
    QList<qsizetype> remove;
    for (qsizetype i = 0; i < taken.size(); ++i)
        if (!kept.contains(i)) remove.append(i);
    return remove;
}

namespace {

constexpr auto kNameFormat = "'diary-'yyyy-MM-dd-HHmmss-zzz'.db'";

// The copies in `folder` with the time each name says, in no order.
QList<DiaryBackups::Copy> listed(const QString& folder)
{
    QList<DiaryBackups::Copy> copies;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("diary-*.db")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        const QDateTime taken = QDateTime::fromString(name, QString::fromLatin1(kNameFormat));
        if (taken.isValid()) copies.append({QDir(folder).filePath(name), taken, 0});
    }
    return copies;
}

} // namespace

DiaryBackups::DiaryBackups(SqlitePath diary, QObject* parent)
    : QObject(parent), m_diary(std::move(diary))
{}

QString DiaryBackups::folder(const QString& account) const
{
    const QByteArray key =
        QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(QFileInfo(m_diary.path).absolutePath())
        .filePath(QStringLiteral("backups/") + QString::fromLatin1(key));
}

bool DiaryBackups::due(const QString& account) const
{
    const QList<Copy> copies = listed(folder(account));
    const auto newest = std::max_element(copies.cbegin(), copies.cend(),
                                         [](auto& a, auto& b) { return a.taken < b.taken; });
    return newest == copies.cend() ||
           newest->taken.secsTo(QDateTime::currentDateTime()) >= kEverySeconds;
}

QCoro::Task<QString> DiaryBackups::backUp(QString account, Keep keep)
{
    QFuture<Worked<QString>> copying =
        onWorker([diary = m_diary, dir = folder(account), keep] { return copy(diary, dir, keep); });
    Worked<QString> copied = co_await copying;
    co_return copied.take();
}

QString DiaryBackups::copy(const SqlitePath& diary, const QString& dir, Keep keep)
{
    makePrivateFolder(QFileInfo(dir).path());
    makePrivateFolder(dir);
    // Named by the moment it was taken: a name never taken before.
    QDateTime now = QDateTime::currentDateTime();
    QString target;
    do {
        target = QDir(dir).filePath(now.toString(QString::fromLatin1(kNameFormat)));
        now = now.addMSecs(1);
    } while (QFile::exists(target));
    backupDiary(diary, target);
    if (keep == Keep::ByRule) {
        const QList<Copy> copies = listed(dir);
        QList<QDateTime> taken;
        for (const Copy& c : copies)
            taken.append(c.taken);
        for (const qsizetype i : backupsToRemove(taken))
            if (copies.at(i).path != target) QFile::remove(copies.at(i).path);
    }
    return target;
}

QCoro::Task<QList<DiaryBackups::Copy>> DiaryBackups::copies(QString account)
{
    const QString dir = folder(account);
    QFuture<Worked<QList<Copy>>> reading = onWorker([dir, account, key = m_diary.key] {
        QList<Copy> copies = listed(dir);
        QList<Copy> restorable;
        for (Copy& c : copies) {
            try {
                const auto copy = DiaryReader::open({c.path, key});
                if (copy->setting(QStringLiteral("phone")) != account) continue; // refused
                c.entries = copy->listedCount();
                restorable.append(c);
            } catch (const DbError&) {
                // not a diary: left out
            }
        }
        std::sort(restorable.begin(), restorable.end(),
                  [](const Copy& a, const Copy& b) { return a.taken > b.taken; });
        return restorable;
    });
    Worked<QList<Copy>> read = co_await reading;
    co_return read.take();
}

QStringList DiaryBackups::everyCopy(const QString& diaryPath)
{
    QStringList paths;
    const QDir backups(QFileInfo(diaryPath).dir().filePath(QStringLiteral("backups")));
    for (const QString& account : backups.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
        for (const Copy& c : listed(backups.filePath(account)))
            paths.append(c.path);
    return paths;
}

DiaryBackups::Copy DiaryBackups::inspect(const SqlitePath& copyFile, const QString& account)
{
    const QString& path = copyFile.path;
    try {
        const auto copy = DiaryReader::open(copyFile);
        const QString check = copy->integrity();
        if (check != QLatin1String("ok"))
            throw BackupError(QStringLiteral("这份备份已损坏（%1）").arg(check));
        if (copy->setting(QStringLiteral("phone")) != account)
            throw BackupError(QStringLiteral("这份备份属于另一个账号"));
        return Copy{path, QFileInfo(path).lastModified(), copy->listedCount()};
    } catch (const BackupError&) {
        throw;
    } catch (const DbError& e) {
        throw BackupError(
            QStringLiteral("无法读取这份备份（%1）").arg(QString::fromUtf8(e.what())));
    }
}

} // namespace velloria
