#pragma once

#include <QDateTime>
#include <QList>
#include <QString>

namespace velloria {

// Consistent copies of the diary file, for the day the file or the disk fails.
//
// Copies the database at `diaryPath` to `target` with SQLite's online backup, through a
// connection of its own (the app goes on writing meanwhile; the copy is one moment of the
// diary), and checks the copy with integrity_check. The copy appears under `target` only once
// whole and checked, readable by the user alone. Throws DbError.
void backupDiary(const QString& diaryPath, const QString& target);

// Which of the copies taken at `taken` to remove, in ascending order. Kept are the newest copy
// of each of the seven latest days that have one, and the newest copy of each of the four
// latest weeks (ISO weeks, local time) that have one; a copy either rule keeps stays.
QList<qsizetype> backupsToRemove(const QList<QDateTime>& taken);

} // namespace velloria
