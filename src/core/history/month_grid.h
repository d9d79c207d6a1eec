#pragma once

#include <QDate>

namespace velloria {

// A month as a calendar draws it: weeks from Monday to Sunday, and only the weeks the month
// touches (four to six rows).
struct MonthGrid {
    QDate first;     // the month's first day
    int leading = 0; // empty cells before it in its week: 0 on a Monday … 6 on a Sunday
    int days = 0;    // the month's length
    int weeks = 0;   // rows

    static MonthGrid of(int year, int month);

    // The day in row `week` and column `weekday` (0 Monday … 6 Sunday), or an invalid date for
    // a cell outside the month.
    QDate dayAt(int week, int weekday) const;
    // The row and the column of `day`, a day of this month.
    int weekOf(QDate day) const { return (leading + day.day() - 1) / 7; }
    static int weekdayOf(QDate day) { return day.dayOfWeek() - 1; }
};

} // namespace velloria
