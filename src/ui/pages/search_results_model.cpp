#include "ui/pages/search_results_model.h"

#include <QPoint>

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
    if (results.query != m_query) return;
    m_count = results.count;
    m_next = std::max(m_next, results.next);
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
    const QString date = formatDate(found.item.date);
    const QString prefix = date + QStringLiteral(" · ");
    switch (role) {
    case Qt::DisplayRole:
    case TimelineModel::TitleRole:
        return TimelineModel::titleOf(found.item);
    case TimelineModel::SecondLineRole:
        return found.snippet.text.isEmpty() ? date : prefix + found.snippet.text;
    case TimelineModel::MarksRole: {
        QVariantList marks;
        for (const TextRange& r : found.snippet.marks)
            marks << QVariant::fromValue(QPoint(int(prefix.size() + r.start), int(r.length)));
        return marks;
    }
    case Qt::AccessibleTextRole:
        return TimelineModel::titleOf(found.item) + QStringLiteral("，") + date +
               QStringLiteral("，") + found.snippet.text;
    case TimelineModel::TrailingRole:
        return TimelineModel::trailingLabelOf(found.item);
    case TimelineModel::IsSummaryRole:
        return found.item.summary() != nullptr;
    case TimelineModel::KeyRole:
        return TimelineModel::keyOf(found.item);
    default:
        return {};
    }
}

} // namespace velloria
