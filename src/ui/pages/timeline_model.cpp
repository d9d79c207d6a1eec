#include "ui/pages/timeline_model.h"

#include "core/model/text.h"
#include "core/store/store.h"

#include <QHash>

#include <algorithm>

namespace velloria {

QString _snippet(const QString& text)
{
    const QString line = oneLine(text);
    if (line.size() <= kSnippetUnits) return line;
    return cutAtGrapheme(line, kSnippetUnits) + u'…';
}

QString _firstLine(const QString& text)
{
    const QStringView body = trimBlanks(text);
    for (const QStringView piece : body.split(u'\n')) {
        if (trimBlanks(piece).isEmpty()) continue;
        return cutAtGrapheme(piece, 24);
    }
    return {};
}

TimelineModel::TimelineModel(QObject* parent) : QAbstractListModel(parent) {}

void TimelineModel::follow(const DiaryStore& store)
{
    if (m_store) disconnect(m_store, nullptr, this, nullptr);
    m_store = &store;
    connect(&store, &DiaryStore::diaryChanged, this, &TimelineModel::resetFromStore);
    connect(&store, &DiaryStore::entryAboutToChange, this, &TimelineModel::entryAboutToChange);
    connect(&store, &DiaryStore::entryChanged, this, &TimelineModel::entryChanged);
    connect(&store, &DiaryStore::summariesChanged, this, &TimelineModel::followSummaries);
    resetFromStore();
}

void TimelineModel::setItems(QList<TimelineItem> items)
{
    beginResetModel();
    if (m_store) disconnect(m_store, nullptr, this, nullptr);
    m_store = nullptr;
    m_summaries.clear();
    m_summaryRows.clear();
    m_items = std::move(items);
    endResetModel();
}

void TimelineModel::resetFromStore()
{
    beginResetModel();
    m_items.clear();
    // In timeline order; summaries of one end date by their stamp, in a stable order.
    m_summaries = m_store->summaries();
    std::stable_sort(m_summaries.begin(), m_summaries.end(),
                     [](const Summary& a, const Summary& b) {
                         return newerThan(a.endDate, a.generatedAt, b.endDate, b.generatedAt);
                     });
    placeSummaries();
    endResetModel();
}

qsizetype TimelineModel::entriesBefore(const Summary& summary) const
{
    // An entry comes first unless the summary is newer (the store's merge keeps that rule).
    const QList<Entry>& entries = m_store->entries();
    return std::partition_point(entries.cbegin(), entries.cend(),
                                [&](const Entry& e) {
                                    return !newerThan(summary.endDate, summary.generatedAt,
                                                      e.entryDate, e.createdAt);
                                }) -
           entries.cbegin();
}

qsizetype TimelineModel::summariesBefore(const QString& date, const QString& stamp) const
{
    return std::partition_point(
               m_summaries.cbegin(), m_summaries.cend(),
               [&](const Summary& s) { return newerThan(s.endDate, s.generatedAt, date, stamp); }) -
           m_summaries.cbegin();
}

void TimelineModel::placeSummaries()
{
    m_summaryRows.resize(m_summaries.size());
    for (qsizetype j = 0; j < m_summaries.size(); ++j)
        m_summaryRows[j] = j + entriesBefore(m_summaries.at(j));
}

int TimelineModel::rowOfEntry(qsizetype index) const
{
    const Entry& e = m_store->entries().at(index);
    return int(index + summariesBefore(e.entryDate, e.createdAt));
}

TimelineModel::Place TimelineModel::placeOf(int row) const
{
    const auto at = std::lower_bound(m_summaryRows.cbegin(), m_summaryRows.cend(), row);
    const qsizetype above = at - m_summaryRows.cbegin();
    if (at != m_summaryRows.cend() && *at == row) return {true, above};
    return {false, row - above};
}

void TimelineModel::entryAboutToChange(qsizetype from, qsizetype to, const Entry* now)
{
    const int oldRow = from >= 0 ? rowOfEntry(from) : -1;
    const int newRow = to >= 0 ? int(to + summariesBefore(now->entryDate, now->createdAt)) : -1;
    m_change = {oldRow, newRow};
    if (oldRow >= 0 && newRow >= 0) {
        // Qt names the place of a move in the rows as they are before it.
        if (oldRow != newRow)
            beginMoveRows({}, oldRow, oldRow, {}, newRow > oldRow ? newRow + 1 : newRow);
    } else if (oldRow >= 0) {
        beginRemoveRows({}, oldRow, oldRow);
    } else {
        beginInsertRows({}, newRow, newRow);
    }
}

void TimelineModel::entryChanged(qsizetype, qsizetype)
{
    placeSummaries(); // the entries before each summary may have changed
    const auto [oldRow, newRow] = m_change;
    if (oldRow >= 0 && newRow >= 0) {
        if (oldRow != newRow) endMoveRows();
        emit dataChanged(index(newRow), index(newRow));
    } else if (oldRow >= 0) {
        endRemoveRows();
    } else {
        endInsertRows();
    }
}

void TimelineModel::followSummaries()
{
    const QList<Summary>& next = m_store->summaries();
    QHash<QString, const Summary*> byId;
    for (const Summary& s : next)
        byId.insert(s.id, &s);
    // Gone, or moved to another place in time: out first, one row at a time.
    for (qsizetype j = m_summaries.size() - 1; j >= 0; --j) {
        const Summary& old = m_summaries.at(j);
        const Summary* now = byId.value(old.id);
        if (now && now->endDate == old.endDate && now->generatedAt == old.generatedAt) continue;
        const int row = int(m_summaryRows.at(j));
        beginRemoveRows({}, row, row);
        m_summaries.remove(j);
        placeSummaries();
        endRemoveRows();
    }
    QHash<QString, qsizetype> shown;
    for (qsizetype j = 0; j < m_summaries.size(); ++j)
        shown.insert(m_summaries.at(j).id, j);
    for (const Summary& s : next) {
        if (const auto it = shown.constFind(s.id); it != shown.cend()) {
            if (!(m_summaries.at(*it) == s)) {
                m_summaries[*it] = s;
                const QModelIndex changed = index(int(m_summaryRows.at(*it)));
                emit dataChanged(changed, changed);
            }
            continue;
        }
        // After the summaries of its own time already shown.
        const qsizetype at = std::partition_point(m_summaries.cbegin(), m_summaries.cend(),
                                                  [&](const Summary& x) {
                                                      return !newerThan(s.endDate, s.generatedAt,
                                                                        x.endDate, x.generatedAt);
                                                  }) -
                             m_summaries.cbegin();
        const int row = int(at + entriesBefore(s));
        beginInsertRows({}, row, row);
        m_summaries.insert(at, s);
        placeSummaries();
        endInsertRows();
        for (auto i = shown.begin(); i != shown.end(); ++i)
            if (*i >= at) ++*i;
    }
}

TimelineItem TimelineModel::item(int row) const
{
    if (!m_store) return m_items.at(row);
    const Place place = placeOf(row);
    return place.summary ? TimelineItem::of(m_summaries.at(place.index))
                         : TimelineItem::of(m_store->entries().at(place.index));
}

int TimelineModel::rowOfKey(const QString& key) const
{
    const bool isEntry = key.startsWith(QLatin1String("entry-"));
    if (!isEntry && !key.startsWith(QLatin1String("summary-"))) return -1;
    const QStringView id = QStringView(key).mid(isEntry ? 6 : 8);
    if (m_store) {
        if (!isEntry) {
            for (qsizetype j = 0; j < m_summaries.size(); ++j)
                if (m_summaries.at(j).id == id) return int(m_summaryRows.at(j));
            return -1;
        }
        const QList<Entry>& entries = m_store->entries();
        for (qsizetype i = 0; i < entries.size(); ++i)
            if (entries.at(i).id == id) return rowOfEntry(i);
        return -1;
    }
    for (int row = 0; row < m_items.size(); ++row) {
        const TimelineItem& item = m_items.at(row);
        if (isEntry ? (item.entry() && item.entry()->id == id)
                    : (item.summary() && item.summary()->id == id))
            return row;
    }
    return -1;
}

QString TimelineModel::keyOf(const TimelineItem& item)
{
    if (const Summary* s = item.summary()) return QStringLiteral("summary-") + s->id;
    if (const Entry* e = item.entry()) return QStringLiteral("entry-") + e->id;
    return {};
}

QString TimelineModel::titleOf(const TimelineItem& item)
{
    QString title;
    if (const Summary* s = item.summary())
        title = s->title;
    else if (const Entry* e = item.entry())
        title = e->title.isEmpty() ? _firstLine(e->text) : e->title;
    return title.isEmpty() ? QStringLiteral("无题") : title;
}

QString TimelineModel::secondLineOf(const TimelineItem& item)
{
    QString detail;
    if (const Summary* s = item.summary())
        detail = s->periodKey;
    else if (const Entry* e = item.entry())
        detail = e->subtitle.isEmpty() ? _snippet(e->text) : e->subtitle;
    const QString date = formatDate(item.date);
    return detail.isEmpty() ? date : date + QStringLiteral(" · ") + detail;
}

QString TimelineModel::trailingLabelOf(const TimelineItem& item)
{
    const Summary* s = item.summary();
    if (!s) return {};
    if (s->periodType == QLatin1String("week")) return QStringLiteral("周总结");
    if (s->periodType == QLatin1String("month")) return QStringLiteral("月总结");
    if (s->periodType == QLatin1String("year")) return QStringLiteral("年总结");
    // A period the app does not know yet is still a summary.
    return QStringLiteral("总结");
}

int TimelineModel::rowCount(const QModelIndex& parent) const
{
    if (parent.isValid()) return 0;
    return int(m_store ? m_store->entries().size() + m_summaries.size() : m_items.size());
}

QVariant TimelineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // A view of the row's record, sharing the list it lies in: nothing is copied.
    TimelineItem item;
    if (!m_store) {
        item = m_items.at(index.row());
    } else {
        const Place place = placeOf(index.row());
        item = place.summary ? TimelineItem::at(m_summaries, place.index)
                             : TimelineItem::at(m_store->entries(), place.index);
    }
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return titleOf(item);
    case SecondLineRole:
        return secondLineOf(item);
    case Qt::AccessibleTextRole:
        return titleOf(item) + QStringLiteral("，") + secondLineOf(item);
    case TrailingRole:
        return trailingLabelOf(item);
    case IsSummaryRole:
        return item.summary() != nullptr;
    case KeyRole:
        return keyOf(item);
    default:
        return {};
    }
}

} // namespace velloria
