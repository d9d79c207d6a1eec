#include "core/backup.h"

#include "core/db.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <QFile>
#include <QFileDevice>
#include <QSet>

#include <algorithm>
#include <numeric>

namespace velloria {

void backupDiary(const QString& diaryPath, const QString& target)
{
    const QString part = target + QStringLiteral(".part");
    QFile::remove(part);
    try {
        {
            SQLite::Database source(diaryPath.toStdString(), SQLite::OPEN_READONLY);
            source.setBusyTimeout(5000);
            SQLite::Database copy(part.toStdString(), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
            QFile::setPermissions(part, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
            SQLite::Backup backup(copy, source);
            backup.executeStep(); // every page, as one snapshot
            const std::string check = copy.execAndGet("PRAGMA integrity_check").getString();
            if (check != "ok") throw DbError("the copy is damaged: " + check);
        }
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

} // namespace velloria
