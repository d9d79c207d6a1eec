/*
 * Serves one month to a table view, a row per week and a column per weekday. setMonth replaces
 * everything at once; after that the view's calls only read. A cell is turned into a date by the
 * month grid, and the date then looks up the day's tally, the summary days and today, so the three
 * are never stored per cell.
 */
#include "ui/pages/calendar_model.h"

namespace velloria {

CalendarModel::CalendarModel(QObject* parent) : QAbstractTableModel(parent) {}

void CalendarModel::setMonth(const MonthGrid& grid, const QList<DayTally>& days,
                             const QSet<QDate>& summaryEnds, QDate today)
{
    // The number of weeks can change with the month, so the whole model is reset; indexes taken
    // before this are no longer valid.
    beginResetModel();
    m_grid = grid;
    m_days.clear();
    for (const DayTally& t : days)
        m_days.insert(t.day, t);
    m_summaryEnds = summaryEnds;
    m_today = today;
    endResetModel();
}

QModelIndex CalendarModel::indexOf(QDate day) const
{
    // The grid also has cells beside the month, so a day of another month gets no index instead of
    // a wrong one.
    if (!day.isValid() || day.year() != m_grid.first.year() || day.month() != m_grid.first.month())
        return {};
    return index(m_grid.weekOf(day), MonthGrid::weekdayOf(day));
}

int CalendarModel::rowCount(const QModelIndex& parent) const
{
    // A cell has no children; the month's rows belong to the root alone.
    return parent.isValid() ? 0 : m_grid.weeks;
}

int CalendarModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : 7;
}

QVariant CalendarModel::data(const QModelIndex& index, int role) const
{
    const QDate day = m_grid.dayAt(index.row(), index.column());
    // Cells outside the month answer DayRole with an invalid date, so a caller can always read a
    // QDate; the other roles get nothing.
    if (!day.isValid()) return role == DayRole ? QVariant(QDate()) : QVariant();
    const DayTally tally = tallyOf(day);
    switch (role) {
    case Qt::DisplayRole:
        return QString::number(day.day());
    case Qt::AccessibleTextRole:
    case Qt::ToolTipRole: {
        QString name = dayName(tally);
        if (day == m_today) name += QStringLiteral("，今天");
        if (m_summaryEnds.contains(day)) name += QStringLiteral("，有总结");
        return name;
    }
    case DayRole:
        return day;
    case EntriesRole:
        return tally.entries;
    case WrittenRole:
        return tally.written;
    case InkRole:
        // A day with an entry is marked at least 1, even when its count of characters is 0.
        return tally.entries > 0 ? std::max(1, inkStep(tally.written)) : 0;
    case SummaryEndRole:
        return m_summaryEnds.contains(day);
    case TodayRole:
        return day == m_today;
    default:
        return {};
    }
}

QVariant CalendarModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || section < 0 || section > 6) return {};
    static const char16_t heads[] = u"一二三四五六日";
    if (role == Qt::DisplayRole) return QString(QChar(heads[section]));
    if (role == Qt::AccessibleTextRole) return QStringLiteral("周") + QChar(heads[section]);
    return {};
}

Qt::ItemFlags CalendarModel::flags(const QModelIndex& index) const
{
    if (!m_grid.dayAt(index.row(), index.column()).isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QString CalendarModel::weekdayName(QDate day)
{
    static const char16_t names[] = u"一二三四五六日";
    // dayOfWeek runs from 1 for Monday, so Saturday, 6, takes index 5. The day must be valid, as
    // an invalid one gives 0.
    return QStringLiteral("周") + QChar(names[day.dayOfWeek() - 1]);
}

QString CalendarModel::dayName(const DayTally& day)
{
    const QString date = QStringLiteral("%1月%2日 %3")
                             .arg(day.day.month())
                             .arg(day.day.day())
                             .arg(weekdayName(day.day));
    if (day.entries <= 0) return date + QStringLiteral("，没有写");
    return QStringLiteral("%1，%2 篇，%3 字").arg(date).arg(day.entries).arg(day.written);
}

// Each limit belongs to the darker step: 99 gives 1, 100 gives 2, 300 gives 3 and 800 gives 4. The
// highest step must stay equal to kInkSteps.
int CalendarModel::inkStep(qint64 written)
{
    // A few lines, a page, two pages, a long evening's writing.
    if (written <= 0) return 0;
    if (written < 100) return 1;
    if (written < 300) return 2;
    if (written < 800) return 3;
    return 4;
}

} // namespace velloria
