/*
 * Turns the diary's entries into one tally per day, then into totals, runs and months. Each
 * tallyDays() feeds entry dates and texts to a DayTallies, whose days() sorts and merges them.
 * WritingRecord::of() relies on that order and on each day appearing once, since it finds runs by
 * comparing a day with the one before it.
 */
#include "core/history/writing_record.h"

#include "core/history/written.h"
#include "core/storage/db.h"
#include "core/storage/diary_reader.h"

#include <algorithm>
#include <exception>
#include <thread>
#include <vector>

namespace velloria {

namespace {

// The day of an entry's date, "yyyy-MM-dd" and anything after it; invalid when it is not one.
QDate dayOf(QUtf8StringView date)
{
    // The size is checked first, so the fixed positions read below exist. "2024-03-05T08:00"
    // passes and yields 2024, 3 and 5; what follows the tenth byte is ignored.
    if (date.size() < 10 || date[4] != '-' || date[7] != '-') return {};
    int parts[3] = {0, 0, 0};
    const int starts[3] = {0, 5, 8}, lengths[3] = {4, 2, 2};
    for (int p = 0; p < 3; ++p) {
        for (int k = 0; k < lengths[p]; ++k) {
            const char c = date[starts[p] + k];
            if (c < '0' || c > '9') return {};
            parts[p] = parts[p] * 10 + (c - '0');
        }
    }
    return QDate(parts[0], parts[1], parts[2]); // invalid for a month or day out of range
}

} // namespace

void DayTallies::add(QStringView entryDate, QStringView text)
{
    const QDate day = QDate::fromString(entryDate.left(10), Qt::ISODate);
    if (day.isValid()) add(day, writtenLength(text));
}

void DayTallies::add(QUtf8StringView entryDate, QUtf8StringView text)
{
    const QDate day = dayOf(entryDate);
    if (day.isValid()) add(day, writtenLength(text));
}

void DayTallies::add(QDate day, qint64 written)
{
    // Nothing is merged here, so a day may stand in the list many times until days() is called.
    m_days.append({day, 1, written});
}

QList<DayTally> DayTallies::days() const
{
    QList<DayTally> sorted = m_days;
    // Sorting puts equal days side by side, so comparing with the last merged tally is enough.
    // Tallies of 10 and 7 for one day become 2 entries and 17 written.
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const DayTally& a, const DayTally& b) { return a.day < b.day; });
    QList<DayTally> merged;
    for (const DayTally& t : sorted) {
        if (!merged.isEmpty() && merged.last().day == t.day) {
            merged.last().entries += t.entries;
            merged.last().written += t.written;
        } else {
            merged.append(t);
        }
    }
    return merged;
}

QList<DayTally> tallyDays(DiaryReader& diary)
{
    DayTallies tallies;
    diary.forEachListedText(
        [&](QUtf8StringView entryDate, QUtf8StringView text) { tallies.add(entryDate, text); });
    return tallies.days();
}

QList<DayTally> tallyDays(const SqlitePath& diary, int parts)
{
    const std::unique_ptr<DiaryReader> first = DiaryReader::open(diary);
    const auto [low, high] = first->entryRows();
    // A small diary is read faster than threads are started.
    if (parts <= 1 || high - low < 2000) return tallyDays(*first);
    // The parts are read through connections of their own, each at its own moment: an entry
    // written meanwhile may be seen by one part and not by another. The record is counted again
    // after every write, so what shows settles on the diary as it is.
    const qint64 size = (high - low) / parts + 1;
    // Each part writes only to its own slot here and in `failed`, so the threads need no lock.
    std::vector<DayTallies> found(static_cast<size_t>(parts));
    std::vector<std::exception_ptr> failed(static_cast<size_t>(parts));
    const auto read = [&](int part, DiaryReader& reader) {
        try {
            reader.forEachListedText(low + part * size, low + (part + 1) * size - 1,
                                     [&](QUtf8StringView date, QUtf8StringView text) {
                                         found[size_t(part)].add(date, text);
                                     });
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is kept for
            // the calling thread to rethrow.
            failed[size_t(part)] = std::current_exception();
        }
    };
    std::vector<std::thread> others;
    for (int part = 1; part < parts; ++part)
        others.emplace_back([&, part] {
            try {
                const std::unique_ptr<DiaryReader> reader = DiaryReader::open(diary);
                read(part, *reader);
            } catch (...) {
                failed[size_t(part)] = std::current_exception();
            }
        });
    read(0, *first);
    for (std::thread& t : others)
        t.join();
    // Checked only after every join, because the threads use this function's locals. When several
    // parts failed, the lowest-numbered one is reported.
    for (const std::exception_ptr& failure : failed)
        if (failure) std::rethrow_exception(failure);
    DayTallies all;
    // Parts are split by row, not by date, so one day may occur in several; days() merges it.
    for (const DayTallies& part : found)
        all.add(part);
    return all.days();
}

QList<DayTally> tallyDays(LocalDb& diary, QDate from, QDate to)
{
    DayTallies tallies;
    diary.forEachListedTextBetween(
        from.toString(Qt::ISODate), to.toString(Qt::ISODate),
        [&](QUtf8StringView entryDate, QUtf8StringView text) { tallies.add(entryDate, text); });
    return tallies.days();
}

WritingRecord WritingRecord::of(const QList<DayTally>& days, QDate today)
{
    WritingRecord r;
    // Counted from the first of the month, so that no month is skipped: 15 March 2025 gives 1
    // April 2024.
    const QDate firstMonth = QDate(today.year(), today.month(), 1).addMonths(-11);
    for (int i = 0; i < 12; ++i) {
        const QDate m = firstMonth.addMonths(i);
        r.months.append({m.year(), m.month()});
    }
    int run = 0;
    QDate previous;
    for (const DayTally& t : days) {
        if (t.entries <= 0) continue;
        ++r.days;
        r.entries += t.entries;
        r.written += t.written;
        // A gap starts a new run at 1.
        run = previous.isValid() && previous.addDays(1) == t.day ? run + 1 : 1;
        previous = t.day;
        // Strictly greater, so of equally long runs the earliest keeps its end date.
        if (run > r.longestRun) {
            r.longestRun = run;
            r.longestRunEnd = t.day;
        }
        // The run that reaches today, or yesterday while today is open.
        if (t.day == today || t.day == today.addDays(-1)) r.currentRun = run;
        if (t.day >= firstMonth && t.day <= today) {
            // With April 2024 first, February 2025 is at 12 + 2 - 4 = 10. The range check above
            // keeps the index within 0 to 11.
            MonthTally& m = r.months[(t.day.year() - firstMonth.year()) * 12 + t.day.month() -
                                     firstMonth.month()];
            ++m.days;
            m.entries += t.entries;
            m.written += t.written;
        }
    }
    return r;
}

} // namespace velloria
