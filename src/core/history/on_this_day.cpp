/*
 * Finds the days of earlier years that share today's month and day, either by filtering known days
 * or by generating the dates to look up. Both ways apply the same leap-day rule and must change
 * together.
 */
#include "core/history/on_this_day.h"

#include <QString>

#include <algorithm>

namespace velloria {

QList<QDate> onThisDay(const QList<QDate>& written, QDate today)
{
    // On 28 February of a common year, the 29ths of earlier leap years come along.
    const bool withLeapDays =
        today.month() == 2 && today.day() == 28 && !QDate::isLeapYear(today.year());
    QList<QDate> found;
    for (const QDate& d : written) {
        if (!d.isValid() || d.year() >= today.year() || d.month() != today.month()) continue;
        if (d.day() == today.day() || (withLeapDays && d.day() == 29)) found.append(d);
    }
    std::sort(found.begin(), found.end(), std::greater<>());
    // unique() drops neighbours only, so it relies on the sort to bring repeated days together.
    found.erase(std::unique(found.begin(), found.end()), found.end());
    return found;
}

QList<QDate> earlierSameDays(QDate today, int years)
{
    const bool withLeapDays =
        today.month() == 2 && today.day() == 28 && !QDate::isLeapYear(today.year());
    QList<QDate> days;
    for (int year = today.year() - 1; year > today.year() - 1 - years; --year) {
        // For 29 February this is invalid in common years, which are skipped.
        if (const QDate same(year, today.month(), today.day()); same.isValid()) days.append(same);
        if (withLeapDays && QDate::isLeapYear(year)) days.append(QDate(year, 2, 29));
    }
    // A leap year adds its 28th before its 29th above; sorting puts the 29th first.
    std::sort(days.begin(), days.end(), std::greater<>());
    return days;
}

QString yearsAgo(QDate day, QDate today)
{
    return QStringLiteral("%1年前").arg(today.year() - day.year());
}

} // namespace velloria
