#pragma once

#include "core/storage/db.h"
#include "core/util/whole_file.h"

#include <QCoroTask>
#include <QDateTime>
#include <QList>
#include <QObject>
#include <QString>

namespace velloria {

// A copy of the diary that cannot be read or restored, or a diary that cannot be copied, in
// words for the user: "这份备份属于另一个账号".
class BackupError : public DbError {
public:
    explicit BackupError(const QString& message);
    QString message;
};

// Consistent copies of the diary file, for the day the file or the disk fails.
//
// Copies the database `diary` to `target` (encrypted with the diary's key, when it has one) with
// SQLite's online backup, through a connection of its own (the app goes on writing meanwhile; the
// copy is one moment of the diary), and checks the copy with integrity_check. The copy appears
// under `target` only once whole and checked, readable by the user alone; nothing is left beside it
// when it fails. Throws WriteError when the copy cannot be written (a full disk), BackupError when
// the diary cannot be read.
void backupDiary(const SqlitePath& diary, const QString& target);

// Which of the copies taken at `taken` to remove, in ascending order. Kept are the newest copy
// of each of the seven latest days that have one, and the newest copy of each of the four
// latest weeks (ISO weeks, local time) that have one; a copy either rule keeps stays.
QList<qsizetype> backupsToRemove(const QList<QDateTime>& taken);

// The automatic copies of one diary file, in a folder beside it ("backups", readable by the
// user alone) with a folder of its own per account: one account's sign-in never lists another's
// copies. Copies are taken and read off the interface thread.
class DiaryBackups : public QObject {
    Q_OBJECT
public:
    // The copies of `diary`, encrypted with its key when it has one.
    explicit DiaryBackups(SqlitePath diary, QObject* parent = nullptr);

    struct Copy {
        QString path;
        QDateTime taken;
        qint64 entries = 0; // entries not deleted
    };

    const QString& diaryPath() const { return m_diary.path; }
    // Where `account`'s copies are: backups/<a key made from the phone number>.
    QString folder(const QString& account) const;
    // `account`'s copies, newest first, with what each holds; a copy that cannot be read, or
    // that holds another account's diary, is left out: only what a restore takes is listed.
    QCoro::Task<QList<Copy>> copies(QString account);
    // Takes a copy for `account` now and, unless told to keep every one, removes those the
    // keeping rule lets go. Returns the new copy's path; throws WriteError or BackupError.
    enum class Keep { ByRule, All };
    QCoro::Task<QString> backUp(QString account, Keep keep = Keep::ByRule);
    // Whether `account`'s newest copy is a day old or more, or there is none.
    bool due(const QString& account) const;
    // Reads a copy as a restore needs it: whole (integrity_check), of this account. Throws
    // BackupError.
    static Copy inspect(const SqlitePath& copy, const QString& account);
    // The copies of every account, in the backups folder beside the diary at `diaryPath`.
    static QStringList everyCopy(const QString& diaryPath);

    // How old the newest copy may grow.
    static constexpr qint64 kEverySeconds = 24 * 60 * 60;

private:
    static QString copy(const SqlitePath& diary, const QString& dir, Keep keep);
    SqlitePath m_diary;
};

} // namespace velloria
