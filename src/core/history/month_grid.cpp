/*
 * Works out a month's Monday-first grid and turns its cells back into dates.
 */
#include "core/history/month_grid.h"

namespace velloria {

MonthGrid MonthGrid::of(int year, int month)
{
    MonthGrid grid;
    grid.first = QDate(year, month, 1);
    if (!grid.first.isValid()) return grid;
    grid.leading = grid.first.dayOfWeek() - 1;
    grid.days = grid.first.daysInMonth();
    // Rounds up to whole weeks: 3 empty cells and 30 days give 39 / 7 = 5 rows.
    grid.weeks = (grid.leading + grid.days + 6) / 7;
    return grid;
}

QDate MonthGrid::dayAt(int week, int weekday) const
{
    // With 3 leading cells, row 0 and column 3 give day 1.
    const int day = week * 7 + weekday - leading + 1;
    if (weekday < 0 || weekday > 6 || day < 1 || day > days) return {};
    return first.addDays(day - 1);
}

} // namespace velloria
