#pragma once

#include "core/history/day_grid.h"
#include "core/history/writing_record.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QSet>

namespace velloria {

// A month or a year as the calendar shows it, a cell per day holding how many entries were written
// that day and how much. A month has a row per week from Monday, a column per weekday; a year, as
// a heat map, a row per weekday and a column per week. Cells before and after the shown days are
// empty and cannot be chosen.
class CalendarModel : public QAbstractTableModel {
    Q_OBJECT
public:
    enum Role {
        DayRole = Qt::UserRole + 1, // the cell's date; invalid outside the month
        EntriesRole,
        WrittenRole,
        InkRole,        // how dark the day is marked: 0 (nothing written) to kInkSteps
        SummaryEndRole, // a summary ends on this day
        TodayRole,
    };
    static constexpr int kInkSteps = 4;

    explicit CalendarModel(QObject* parent = nullptr);

    enum class Span { Month, Year };

    // Shows the days of `grid` (DayGrid::ofMonth or DayGrid::ofYear, as `span` says) with what
    // was written on them.
    void setDays(Span span, const DayGrid& grid, const QList<DayTally>& days,
                 const QSet<QDate>& summaryEnds, QDate today);
    void setMonth(const DayGrid& grid, const QList<DayTally>& days, const QSet<QDate>& summaryEnds,
                  QDate today)
    {
        setDays(Span::Month, grid, days, summaryEnds, today);
    }
    Span span() const { return m_span; }
    const DayGrid& grid() const { return m_grid; }
    QDate dayAt(const QModelIndex& index) const;
    QModelIndex indexOf(QDate day) const;
    DayTally tallyOf(QDate day) const { return m_days.value(day, DayTally{day}); }

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // "3月7日 周六，2 篇，812 字" or "3月8日 周日，没有写": what a screen reader says of a day.
    static QString dayName(const DayTally& day);
    // "周一" … "周日".
    static QString weekdayName(QDate day);
    // How dark `written` characters mark a day: 0 for none, then 1 to kInkSteps.
    static int inkStep(qint64 written);

private:
    Span m_span = Span::Month;
    DayGrid m_grid;
    QHash<QDate, DayTally> m_days;
    QSet<QDate> m_summaryEnds;
    QDate m_today;
};

} // namespace velloria
