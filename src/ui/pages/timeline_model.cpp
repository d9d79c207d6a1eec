/*
 * Shows the store's entries and summaries as one list in time order. Entries stay in the store;
 * the model keeps its own sorted list of summaries and, beside it, the row each one occupies. Rows
 * are translated to records and back from these two lists by binary search. The store's signals
 * drive the updates: entryAboutToChange opens a row change and entryChanged closes it, so they
 * must come in pairs, and the summaries' rows are worked out again after each change on either
 * side.
 */
#include "ui/pages/timeline_model.h"

#include "core/store/store.h"
#include "ui/pages/timeline_row.h"

#include <QHash>

#include <algorithm>

namespace velloria {

TimelineModel::TimelineModel(QObject* parent) : QAbstractListModel(parent) {}

void TimelineModel::follow(const DiaryStore& store)
{
    // Without this, a store followed earlier would go on changing the rows, and following the same
    // store twice would handle each signal twice.
    if (m_store) disconnect(m_store, nullptr, this, nullptr);
    m_store = &store;
    connect(&store, &DiaryStore::diaryChanged, this, &TimelineModel::resetFromStore);
    connect(&store, &DiaryStore::entryAboutToChange, this, &TimelineModel::entryAboutToChange);
    connect(&store, &DiaryStore::entryChanged, this, &TimelineModel::entryChanged);
    connect(&store, &DiaryStore::summariesChanged, this, &TimelineModel::followSummaries);
    resetFromStore();
}

void TimelineModel::resetFromStore()
{
    beginResetModel();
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
    const QList<ListedEntry>& entries = m_store->entries().rows();
    // The binary search needs the entries in timeline order already, so that those before the
    // summary form an unbroken run at the front.
    return std::partition_point(entries.cbegin(), entries.cend(),
                                [&](const ListedEntry& e) {
                                    return !newerThan(summary.endDate, summary.generatedAt,
                                                      e.entryDate(), e.createdAt());
                                }) -
           entries.cbegin();
}

qsizetype TimelineModel::summariesBefore(QStringView date, QStringView stamp) const
{
    // Only strictly newer summaries count, so on equal date and stamp the entry comes first. This
    // must agree with the tie rule in entriesBefore, or rowOfEntry and placeOf would name
    // different rows.
    return std::partition_point(
               m_summaries.cbegin(), m_summaries.cend(),
               [&](const Summary& s) { return newerThan(s.endDate, s.generatedAt, date, stamp); }) -
           m_summaries.cbegin();
}

void TimelineModel::placeSummaries()
{
    // A summary's row is the summaries above it plus the entries above it. With 1 and 3 entries
    // before them, two summaries stand at rows 0 + 1 = 1 and 1 + 3 = 4. The rows always ascend, as
    // placeOf's search requires.
    m_summaryRows.resize(m_summaries.size());
    for (qsizetype j = 0; j < m_summaries.size(); ++j)
        m_summaryRows[j] = j + entriesBefore(m_summaries.at(j));
}

int TimelineModel::rowOfEntry(qsizetype index) const
{
    const ListedEntry& e = m_store->entries().row(index);
    return int(index + summariesBefore(e.entryDate(), e.createdAt()));
}

TimelineModel::Place TimelineModel::placeOf(int row) const
{
    // With summaries at rows 1 and 4, row 4 is summary 1, while row 3 has one summary above it and
    // is entry 3 - 1 = 2.
    const auto at = std::lower_bound(m_summaryRows.cbegin(), m_summaryRows.cend(), row);
    const qsizetype above = at - m_summaryRows.cbegin();
    if (at != m_summaryRows.cend() && *at == row) return {true, above};
    return {false, row - above};
}

void TimelineModel::entryAboutToChange(qsizetype from, qsizetype to, const Entry* now)
{
    // Runs while the store still holds the old entry, which rowOfEntry reads. A negative `from`
    // means an entry is added, a negative `to` that one is removed; `now` is read only when `to`
    // is not negative.
    const int oldRow = from >= 0 ? rowOfEntry(from) : -1;
    const int newRow = to >= 0 ? int(to + summariesBefore(now->entryDate, now->createdAt)) : -1;
    // Kept for entryChanged, since the old row cannot be worked out once the store has changed.
    m_change = {oldRow, newRow};
    // Moving row 2 to row 5 passes 6 to Qt, and moving 5 to 2 passes 2. Qt refuses a move onto the
    // same place, so that case begins nothing here and ends nothing in entryChanged.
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
    // Must precede the end calls below, because views may read the model as soon as those signal.
    placeSummaries(); // the entries before each summary may have changed
    const auto [oldRow, newRow] = m_change;
    if (oldRow >= 0 && newRow >= 0) {
        if (oldRow != newRow) endMoveRows();
        // Sent after a move too, as the entry's content may have changed along with its place.
        emit dataChanged(index(newRow), index(newRow));
    } else if (oldRow >= 0) {
        endRemoveRows();
    } else {
        endInsertRows();
    }
}

void TimelineModel::followSummaries()
{
    // Compares by id in two passes. A summary whose date or stamp changed is taken out in the
    // first and put in anew in the second; the others keep their rows and are only refreshed if
    // their content differs.
    const QList<Summary>& next = m_store->summaries();
    QHash<QString, const Summary*> byId;
    for (const Summary& s : next)
        byId.insert(s.id, &s);
    // Gone, or moved to another place in time: out first, one row at a time.
    for (qsizetype j = m_summaries.size() - 1; j >= 0; --j) {
        // Going from the end, a removal shifts only summaries that have been dealt with.
        const Summary& old = m_summaries.at(j);
        const Summary* now = byId.value(old.id);
        if (now && now->endDate == old.endDate && now->generatedAt == old.generatedAt) continue;
        const int row = int(m_summaryRows.at(j));
        beginRemoveRows({}, row, row);
        m_summaries.remove(j);
        placeSummaries();
        endRemoveRows();
    }
    // Where each remaining summary stands in m_summaries, by id.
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
        // The same sum as in placeSummaries, needed before the insertion because Qt must be told
        // the row first.
        const int row = int(at + entriesBefore(s));
        beginInsertRows({}, row, row);
        m_summaries.insert(at, s);
        placeSummaries();
        endInsertRows();
        // Summaries at or after the new one have moved down: after an insertion at 1, positions 1
        // and 2 become 2 and 3. Otherwise later passes of the loop would compare and overwrite the
        // wrong summary.
        for (auto i = shown.begin(); i != shown.end(); ++i)
            if (*i >= at) ++*i;
    }
}

TimelineItem TimelineModel::item(int row) const
{
    // The row must lie within rowCount(), with a store being followed; data checks this for
    // itself, item leaves it to the caller.
    const Place place = placeOf(row);
    return place.summary ? TimelineItem::of(m_summaries.at(place.index))
                         : TimelineItem::of(m_store->entries().at(place.index));
}

int TimelineModel::rowOfKey(const QString& key) const
{
    const bool isEntry = key.startsWith(QLatin1String("entry-"));
    if (!m_store || (!isEntry && !key.startsWith(QLatin1String("summary-")))) return -1;
    // Cuts off the prefix, 6 characters for "entry-" and 8 for "summary-", so "entry-42" looks for
    // the id 42. Any other prefix has already given -1.
    const QStringView id = QStringView(key).mid(isEntry ? 6 : 8);
    if (!isEntry) {
        for (qsizetype j = 0; j < m_summaries.size(); ++j)
            if (m_summaries.at(j).id == id) return int(m_summaryRows.at(j));
        return -1;
    }
    const ListedEntries& entries = m_store->entries();
    for (qsizetype i = 0; i < entries.size(); ++i)
        if (entries.row(i).id() == id) return rowOfEntry(i);
    return -1;
}

int TimelineModel::rowCount(const QModelIndex& parent) const
{
    // Rows of a flat list have no children, so a valid parent has none to count.
    if (parent.isValid()) return 0;
    return m_store ? int(m_store->entries().size() + m_summaries.size()) : 0;
}

QVariant TimelineModel::data(const QModelIndex& index, int role) const
{
    // Without a store rowCount() is 0, so this also keeps the lines below from using a null store.
    if (!index.isValid() || index.row() >= rowCount()) return {};
    // A view of the row's record, sharing the list or the packed entry: nothing is copied.
    const Place place = placeOf(index.row());
    const TimelineItem item = place.summary ? TimelineItem::at(m_summaries, place.index)
                                            : TimelineItem::of(m_store->entries().row(place.index));
    // Answered here because the marked keys belong to the model, not to the record. The key is not
    // built while nothing is marked.
    if (role == TimelineRow::DayMarkedRole)
        return !m_marked.isEmpty() && m_marked.contains(TimelineRow::keyOf(item));
    return TimelineRow::data(item, role);
}

void TimelineModel::markKeys(const QSet<QString>& keys)
{
    if (keys == m_marked) return;
    m_marked = keys;
    // Covers every row, since rows that lose their mark must be repainted as well as those that
    // gain one.
    if (rowCount() > 0)
        emit dataChanged(index(0), index(rowCount() - 1), {TimelineRow::DayMarkedRole});
}

} // namespace velloria
