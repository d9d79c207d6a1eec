/*
 * Lays a month or year out in Monday-first weeks; an invalid year or month gives an empty grid.
 */
#include "core/history/day_grid.h"

namespace velloria {

namespace {

DayGrid gridOf(QDate first, int days)
{
    DayGrid grid;
    if (!first.isValid()) return grid;
    grid.first = first;
    grid.leading = first.dayOfWeek() - 1;
    grid.days = days;
    // Rounds up to whole weeks: 6 leading cells and 31 days give 43 / 7 = 6.
    grid.weeks = (grid.leading + grid.days + 6) / 7;
    return grid;
}

} // namespace

DayGrid DayGrid::ofMonth(int year, int month)
{
    const QDate first(year, month, 1);
    return gridOf(first, first.isValid() ? first.daysInMonth() : 0);
}

DayGrid DayGrid::ofYear(int year)
{
    const QDate first(year, 1, 1);
    return gridOf(first, first.isValid() ? first.daysInYear() : 0);
}

QDate DayGrid::dayAt(int week, int weekday) const
{
    const int day = week * 7 + weekday - leading;
    // Without the weekday check, column 7 would pass for the next week's Monday.
    if (weekday < 0 || weekday > 6 || day < 0 || day >= days) return {};
    return first.addDays(day);
}

} // namespace velloria
