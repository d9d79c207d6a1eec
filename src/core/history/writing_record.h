#pragma once

#include <QDate>
#include <QList>

namespace velloria {

class DiaryReader;
class LocalDb;
struct SqlitePath;

// What was written on one day: its entries (deleted ones count nowhere) and their written
// length (writtenLength()).
struct DayTally {
    QDate day;
    int entries = 0;
    qint64 written = 0;
    bool operator==(const DayTally&) const = default;
};

// Days gathered from entries in any order: one tally per day, in date order.
class DayTallies {
public:
    // An entry of `entryDate` ("yyyy-MM-dd"; an entry without a valid date is left out).
    void add(QStringView entryDate, QStringView text);
    void add(QUtf8StringView entryDate, QUtf8StringView text);
    void add(QDate day, qint64 written);
    // What `other` gathered, added to these.
    void add(const DayTallies& other) { m_days += other.m_days; }
    QList<DayTally> days() const;

private:
    QList<DayTally> m_days; // as added; merged by days()
};

// Every day of the diary with an entry, in date order, read through `diary`.
QList<DayTally> tallyDays(DiaryReader& diary);
// The same read in `parts` parts side by side, each on a thread and a connection of its own (the
// calling thread reads the first): the texts are read and counted about `parts` times as fast.
// Throws what a part's read threw.
QList<DayTally> tallyDays(const SqlitePath& diary, int parts);
// The days from `from` to `to` (both included) with an entry, in date order: what a calendar's
// month or year shows, read through the diary's own connection.
QList<DayTally> tallyDays(LocalDb& diary, QDate from, QDate to);

// One month of the record.
struct MonthTally {
    int year = 0;
    int month = 0;
    int days = 0; // days written
    int entries = 0;
    qint64 written = 0;
    bool operator==(const MonthTally&) const = default;
};

// A quiet record of the writing: totals, the longest run of consecutive days written, the run
// that goes on now, and the last twelve months. Days are entries' dates, so a day filled in
// later counts for its run; today, not yet over, breaks no run.
struct WritingRecord {
    int days = 0;
    int entries = 0;
    qint64 written = 0;
    int longestRun = 0;
    QDate longestRunEnd;
    // Days in a row up to today, or up to yesterday while today has no entry yet.
    int currentRun = 0;
    // The last twelve months, oldest first, today's last.
    QList<MonthTally> months;

    // From days in date order (tallyDays, DayTallies::days).
    static WritingRecord of(const QList<DayTally>& days, QDate today);
};

} // namespace velloria
