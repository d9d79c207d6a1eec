#pragma once

#include <QDate>
#include <QList>

namespace velloria {

// The days of earlier years that fall on `today`'s month and day and hold an entry, the latest
// first. 29 February shows on 28 February in a year without one. `written`: the days with
// entries, in any order.
QList<QDate> onThisDay(const QList<QDate>& written, QDate today);

// The days of the `years` earlier years that onThisDay() would find for `today`, latest first:
// what to look up in the diary.
QList<QDate> earlierSameDays(QDate today, int years = 120);

// How a day of an earlier year is named beside today: "1年前", "3年前".
QString yearsAgo(QDate day, QDate today);

} // namespace velloria
