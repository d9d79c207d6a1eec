/*
 * Holds the rows of one search and tracks how far into the matches they reach. show() starts over
 * with a first page; fetchMore() emits moreWanted with the next offset, and append() adds the page
 * that comes back. m_fetching is set between the two, so one page is asked for at a time.
 */
#include "ui/pages/search_results_model.h"

#include "ui/pages/timeline_row.h"

namespace velloria {

SearchResultsModel::SearchResultsModel(QObject* parent) : QAbstractListModel(parent) {}

void SearchResultsModel::show(const DiarySearch::Results& results)
{
    beginResetModel();
    m_query = results.query;
    m_count = results.count;
    m_found = results.items;
    m_next = results.next;
    m_fetching = false;
    endResetModel();
}

void SearchResultsModel::append(const DiarySearch::Results& results)
{
    m_fetching = false;
    // A late page for other words would mix two searches in one list.
    if (results.query != m_query) return;
    m_count = results.count;
    m_next = std::max(m_next, results.next);
    // An empty page would give beginInsertRows() a last row before its first. With 50 rows shown
    // and 20 new ones, the range is 50 to 69.
    if (results.items.isEmpty()) return;
    beginInsertRows({}, int(m_found.size()), int(m_found.size() + results.items.size() - 1));
    m_found += results.items;
    endInsertRows();
}

void SearchResultsModel::clear()
{
    show({});
}

int SearchResultsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_found.size());
}

bool SearchResultsModel::canFetchMore(const QModelIndex& parent) const
{
    // With 120 matches, an m_next of 100 leaves more to fetch and 120 does not.
    return !parent.isValid() && !m_fetching && m_next < m_count;
}

void SearchResultsModel::fetchMore(const QModelIndex& parent)
{
    if (!canFetchMore(parent)) return;
    m_fetching = true;
    emit moreWanted(m_next);
}

QVariant SearchResultsModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= rowCount()) return {};
    const DiarySearch::Found& found = m_found.at(index.row());
    return TimelineRow::data(found.item, role, &found.snippet);
}

} // namespace velloria
