#include "core/history/writing_record.h"

#include "core/history/written.h"
#include "core/storage/db.h"
#include "core/storage/diary_reader.h"

#include <QLocale>

#include <algorithm>

namespace velloria {

namespace {

// The day of an entry's date, "yyyy-MM-dd" and anything after it; invalid when it is not one.
QDate dayOf(QUtf8StringView date)
{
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
    m_days.append({day, 1, written});
}

QList<DayTally> DayTallies::days() const
{
    QList<DayTally> sorted = m_days;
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
        run = previous.isValid() && previous.addDays(1) == t.day ? run + 1 : 1;
        previous = t.day;
        if (run > r.longestRun) {
            r.longestRun = run;
            r.longestRunEnd = t.day;
        }
        // The run that reaches today, or yesterday while today is open.
        if (t.day == today || t.day == today.addDays(-1)) r.currentRun = run;
        if (t.day >= firstMonth && t.day <= today) {
            MonthTally& m = r.months[(t.day.year() - firstMonth.year()) * 12 + t.day.month() -
                                     firstMonth.month()];
            ++m.days;
            m.entries += t.entries;
            m.written += t.written;
        }
    }
    return r;
}

QString formatCount(qint64 n)
{
    return QLocale(QLocale::Chinese).toString(n);
}

} // namespace velloria
