/*
 * Presents a span of days as a table, joining a grid, which knows where each day lies, with
 * tallies looked up by date. dayAt() and indexOf() are the two directions of one mapping, and a
 * year is the month's table turned on its side. data() and flags() go through dayAt(), so an empty
 * cell is simply one whose date is invalid. setDays() replaces the whole state within a model
 * reset, after which a view has to be given its current cell again.
 */
#include "ui/pages/calendar_model.h"

#include "core/model/text.h"

namespace velloria {

CalendarModel::CalendarModel(QObject* parent) : QAbstractTableModel(parent) {}

void CalendarModel::setDays(Span span, const DayGrid& grid, const QList<DayTally>& days,
                            const QSet<QDate>& summaryEnds, QDate today)
{
    // The span is changed inside the reset as well, since the row and column counts depend on it.
    beginResetModel();
    m_span = span;
    m_grid = grid;
    m_days.clear();
    // A later tally for the same day replaces an earlier one; a day left out reads as an empty
    // tally through tallyOf().
    for (const DayTally& t : days)
        m_days.insert(t.day, t);
    m_summaryEnds = summaryEnds;
    m_today = today;
    endResetModel();
}

QModelIndex CalendarModel::indexOf(QDate day) const
{
    if (!m_grid.holds(day)) return {};
    const int week = m_grid.weekOf(day), weekday = DayGrid::weekdayOf(day);
    // Week 2, weekday 4 is row 2, column 4 in a month and row 4, column 2 in a year.
    return m_span == Span::Month ? index(week, weekday) : index(weekday, week);
}

QDate CalendarModel::dayAt(const QModelIndex& index) const
{
    if (!index.isValid()) return {};
    return m_span == Span::Month ? m_grid.dayAt(index.row(), index.column())
                                 : m_grid.dayAt(index.column(), index.row());
}

int CalendarModel::rowCount(const QModelIndex& parent) const
{
    // A cell has no children, so a valid parent has no rows.
    return parent.isValid() ? 0 : m_span == Span::Month ? m_grid.weeks : 7;
}

int CalendarModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_span == Span::Month ? 7 : m_grid.weeks;
}

QVariant CalendarModel::data(const QModelIndex& index, int role) const
{
    const QDate day = dayAt(index);
    // The delegates and the key handling test this invalid date to pass over empty cells.
    if (!day.isValid()) return role == DayRole ? QVariant(QDate()) : QVariant();
    const DayTally tally = tallyOf(day);
    switch (role) {
    case Qt::DisplayRole:
        return m_span == Span::Month ? QString::number(day.day()) : QString();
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
        // An entry with no characters counted still marks its day: one entry and 0 written gives
        // 1, not 0.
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
    if (m_span == Span::Year && orientation == Qt::Horizontal) {
        // A month's name over the week of its first day.
        if (role != Qt::DisplayRole && role != Qt::AccessibleTextRole) return {};
        // First days of months lie at least 28 days apart, so at most one month matches a week.
        // With 1 March in week 8, section 8 gives "3月" and section 9 an empty string.
        for (int month = 1; month <= 12; ++month)
            if (m_grid.weekOf(QDate(m_grid.first.year(), month, 1)) == section)
                return QStringLiteral("%1月").arg(month);
        return QString();
    }
    // The weekdays head the month's columns and the year's rows (there every other one, as the
    // rows are narrow).
    const Qt::Orientation weekdays = m_span == Span::Month ? Qt::Horizontal : Qt::Vertical;
    // Also keeps the index within the seven characters below.
    if (orientation != weekdays || section < 0 || section > 6) return {};
    static const char16_t heads[] = u"一二三四五六日";
    if (role == Qt::DisplayRole)
        return m_span == Span::Year && section % 2 ? QString() : QString(QChar(heads[section]));
    if (role == Qt::AccessibleTextRole) return QStringLiteral("周") + QChar(heads[section]);
    return {};
}

Qt::ItemFlags CalendarModel::flags(const QModelIndex& index) const
{
    if (!dayAt(index).isValid()) return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

QString CalendarModel::weekdayName(QDate day)
{
    static const char16_t names[] = u"一二三四五六日";
    // dayOfWeek() runs from 1 for Monday to 7 for Sunday, but is 0 for an invalid date, so `day`
    // must be valid.
    return QStringLiteral("周") + QChar(names[day.dayOfWeek() - 1]);
}

QString CalendarModel::dayName(const DayTally& day)
{
    const QString date = QStringLiteral("%1月%2日 %3")
                             .arg(day.day.month())
                             .arg(day.day.day())
                             .arg(weekdayName(day.day));
    if (day.entries <= 0) return date + QStringLiteral("，没有写");
    return QStringLiteral("%1，%2 篇，%3 字")
        .arg(date, formatCount(day.entries), formatCount(day.written));
}

int CalendarModel::inkStep(qint64 written)
{
    // A few lines, a page, two pages, a long evening's writing.
    if (written <= 0) return 0;
    // Upper bounds are exclusive: 99 characters give 1, 100 give 2, 300 give 3 and 800 give 4.
    if (written < 100) return 1;
    if (written < 300) return 2;
    if (written < 800) return 3;
    return 4;
}

} // namespace velloria
