#pragma once

#include <QDate>

namespace velloria {

// Days as a calendar draws them: weeks from Monday to Sunday, and only the weeks the days touch.
// A month is four to six weeks; a year is 53 or 54.
struct DayGrid {
    QDate first;     // the first day shown: the month's or the year's first
    int leading = 0; // empty cells before it in its week: 0 on a Monday … 6 on a Sunday
    int days = 0;    // how many days follow from `first`
    int weeks = 0;

    static DayGrid ofMonth(int year, int month);
    static DayGrid ofYear(int year);

    QDate last() const { return first.addDays(days - 1); }
    bool holds(QDate day) const { return day.isValid() && day >= first && day <= last(); }
    // The day in week `week` and column `weekday` (0 Monday … 6 Sunday), or an invalid date for
    // a cell outside the grid's days.
    QDate dayAt(int week, int weekday) const;
    // The week of `day`, a day of this grid.
    int weekOf(QDate day) const { return int((leading + first.daysTo(day)) / 7); }
    static int weekdayOf(QDate day) { return day.dayOfWeek() - 1; }
};

} // namespace velloria
