#pragma once

#include "core/history/month_grid.h"
#include "core/history/writing_record.h"

#include <QAbstractTableModel>
#include <QDate>
#include <QHash>
#include <QSet>

namespace velloria {

// A month as the calendar shows it: a row per week from Monday, a cell per day holding how many
// entries were written that day and how much. Cells of the days before and after the month are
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

    // Shows the month of `grid` with what was written on its days.
    void setMonth(const MonthGrid& grid, const QList<DayTally>& days,
                  const QSet<QDate>& summaryEnds, QDate today);
    const MonthGrid& grid() const { return m_grid; }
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
    MonthGrid m_grid;
    QHash<QDate, DayTally> m_days;
    QSet<QDate> m_summaryEnds;
    QDate m_today;
};

} // namespace velloria
