/*
 * Makes, lists and prunes copies of a SQLite diary, kept in one folder per account beside it. A
 * copy is written under a temporary name, checked and then renamed, after which older copies may
 * be removed by a rule of days and weeks. Within that folder a copy's time is read from its file
 * name: one format writes and parses it, and the age check, the pruning and the listing depend on
 * it. Copying and listing run on a worker with values captured beforehand, while inspecting a file
 * runs in the caller's thread.
 */
#include "core/backup.h"

#include "core/db.h"
#include "core/worker.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileDevice>
#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace velloria {

void backupDiary(const QString& diaryPath, const QString& target)
{
    const QString part = target + QStringLiteral(".part");
    // A part file left by a stopped run goes first, so the copy starts from an empty file.
    QFile::remove(part);
    try {
        {
            // Both connections live in this inner block, so they are closed before the part file
            // is renamed below.
            SQLite::Database source(diaryPath.toStdString(), SQLite::OPEN_READONLY);
            source.setBusyTimeout(5000);
            SQLite::Database copy(part.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            // Narrowed while the copy is still empty, before diary pages go into it.
            QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            SQLite::Backup backup(copy, source);
            backup.executeStep(); // every page, as one snapshot
            // One self-contained file: opened later, it grows no -wal or -shm beside it.
            copy.exec("PRAGMA journal_mode=DELETE");
            // integrity_check answers with the single row "ok", or with rows of problems, of which
            // the first goes into the error.
            const std::string check = copy.execAndGet("PRAGMA integrity_check").getString();
            if (check != "ok") throw DbError("the copy is damaged: " + check);
        }
        // QFile::rename does not replace an existing file, so the old target has to go first.
        QFile::remove(target);
        if (!QFile::rename(part, target))
            throw DbError("cannot name the copy " + target.toStdString());
    } catch (const SQLite::Exception& e) {
        QFile::remove(part);
        throw DbError(std::string("backing up the diary: ") + e.what());
    } catch (...) {
        QFile::remove(part);
        throw;
    }
}

// Works on indexes into `taken`, so the caller can map the answer back to its own list. Ten daily
// copies ending on a Wednesday: the newest seven stay by the day rule and reach back to Thursday;
// the three before them fall in that same Thursday's week, which already has its newest copy, so
// they are removed.
QList<qsizetype> backupsToRemove(const QList<QDateTime>& taken)
{
    // Two rules, as common backup tools keep them; a copy either keeps stays.
    constexpr int kDays = 7;
    constexpr int kWeeks = 4;
    QList<qsizetype> order(taken.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(),
                     [&](qsizetype a, qsizetype b) { return taken.at(a) > taken.at(b); });
    // The year is the one the ISO week belongs to, not the calendar year: 2024-12-30 lies in week
    // 1 of 2025 and gives 202501. With the calendar year it would give 202401 and be taken for a
    // week of the January before.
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
        // Checked for a copy the day rule kept as well, so one copy can stand for both its day and
        // its week.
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

// The quoted parts are literal text. Changing this format makes copies already on disk unreadable
// to listed(), and so neither counted nor pruned.
constexpr auto kNameFormat = "'diary-'yyyy-MM-dd-HHmmss-zzz'.db'";

// The copies in `folder` with the time each name says, in no order.
QList<DiaryBackups::Copy> listed(const QString& folder)
{
    QList<DiaryBackups::Copy> copies;
    const QStringList names =
        QDir(folder).entryList({QStringLiteral("diary-*.db")}, QDir::Files, QDir::Name);
    for (const QString& name : names) {
        // A name such as diary-old.db passes the pattern but gives no valid time, so that file is
        // left alone. The entry count stays 0 here; copies() fills it in.
        const QDateTime taken = QDateTime::fromString(name, QString::fromLatin1(kNameFormat));
        if (taken.isValid()) copies.append({QDir(folder).filePath(name), taken, 0});
    }
    return copies;
}

void makePrivateFolder(const QString& path)
{
    // mkpath also succeeds for a folder that is already there, whose permissions are then set
    // again.
    if (!QDir().mkpath(path)) throw DbError("cannot make " + path.toStdString());
    QFile::setPermissions(path,
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

} // namespace

DiaryBackups::DiaryBackups(QString diaryPath, QObject* parent)
    : QObject(parent), m_diaryPath(std::move(diaryPath))
{}

QString DiaryBackups::folder(const QString& account) const
{
    // The first 16 hex digits of the hash name the folder, so the account itself does not show in
    // the path. The same account must always give the same name, or its earlier copies are no
    // longer found.
    const QByteArray key =
        QCryptographicHash::hash(account.toUtf8(), QCryptographicHash::Sha256).toHex().left(16);
    return QDir(QFileInfo(m_diaryPath).absolutePath())
        .filePath(QStringLiteral("backups/") + QString::fromLatin1(key));
}

bool DiaryBackups::due(const QString& account) const
{
    const QList<Copy> copies = listed(folder(account));
    const auto newest = std::max_element(copies.cbegin(), copies.cend(),
                                         [](auto& a, auto& b) { return a.taken < b.taken; });
    // Without a copy, max_element returns the end and a backup is due at once; this test must come
    // before the dereference.
    return newest == copies.cend() ||
           newest->taken.secsTo(QDateTime::currentDateTime()) >= kEverySeconds;
}

QCoro::Task<QString> DiaryBackups::backUp(QString account, Keep keep)
{
    // The folder is worked out here and passed by value, so the work on the worker does not touch
    // this object.
    QFuture<Worked<QString>> copying = onWorker(
        [diary = m_diaryPath, dir = folder(account), keep] { return copy(diary, dir, keep); });
    Worked<QString> copied = co_await copying;
    co_return copied.take();
}

QString DiaryBackups::copy(const QString& diary, const QString& dir, Keep keep)
{
    // The parent folder is made separately, because mkpath on the inner one would create it with
    // default permissions.
    makePrivateFolder(QFileInfo(dir).path());
    makePrivateFolder(dir);
    // Named by the moment it was taken: a name never taken before.
    QDateTime now = QDateTime::currentDateTime();
    QString target;
    do {
        // Two copies in one millisecond would share a name, so a name in use moves on: one ending
        // in -120.db becomes -121.db.
        target = QDir(dir).filePath(now.toString(QString::fromLatin1(kNameFormat)));
        now = now.addMSecs(1);
    } while (QFile::exists(target));
    // Pruning comes after this call. If it throws, the older copies are still all there.
    backupDiary(diary, target);
    if (keep == Keep::ByRule) {
        const QList<Copy> copies = listed(dir);
        QList<QDateTime> taken;
        for (const Copy& c : copies)
            taken.append(c.taken);
        // `taken` runs parallel to `copies`, so the indexes fit both. The new copy is spared even
        // when the rule picks it, as can happen after the clock was set back and older copies
        // carry later times.
        for (const qsizetype i : backupsToRemove(taken))
            if (copies.at(i).path != target) QFile::remove(copies.at(i).path);
    }
    return target;
}

QCoro::Task<QList<DiaryBackups::Copy>> DiaryBackups::copies(QString account)
{
    const QString dir = folder(account);
    QFuture<Worked<QList<Copy>>> reading = onWorker([dir] {
        QList<Copy> copies = listed(dir);
        QList<Copy> readable;
        for (Copy& c : copies) {
            try {
                SQLite::Database db(c.path.toStdString(), SQLite::OPEN_READONLY);
                // This query also serves as the test for a diary: a file without a fitting entries
                // table throws and is left out of the list.
                c.entries =
                    db.execAndGet("SELECT count(*) FROM entries WHERE deleted = 0").getInt64();
                readable.append(c);
            } catch (const SQLite::Exception&) {
                // not a diary: left out
            }
        }
        std::sort(readable.begin(), readable.end(),
                  [](const Copy& a, const Copy& b) { return a.taken > b.taken; });
        return readable;
    });
    Worked<QList<Copy>> read = co_await reading;
    co_return read.take();
}

DiaryBackups::Copy DiaryBackups::inspect(const QString& path, const QString& account)
{
    try {
        SQLite::Database db(path.toStdString(), SQLite::OPEN_READONLY);
        const std::string check = db.execAndGet("PRAGMA integrity_check").getString();
        if (check != "ok") throw DbError("the copy is damaged: " + check);
        SQLite::Statement phone(db, "SELECT value FROM settings WHERE key = 'phone'");
        // A file with no stored phone is refused just like one with a different phone.
        if (!phone.executeStep() ||
            QString::fromStdString(phone.getColumn(0).getString()) != account)
            throw DbError("the copy is of another account");
        Copy copy;
        copy.path = path;
        // The file may have any name here, so its time is that of its last modification instead of
        // one parsed from the name.
        copy.taken = QFileInfo(path).lastModified();
        copy.entries = db.execAndGet("SELECT count(*) FROM entries WHERE deleted = 0").getInt64();
        return copy;
    } catch (const SQLite::Exception& e) {
        throw DbError(std::string("reading the copy: ") + e.what());
    }
}

} // namespace velloria
