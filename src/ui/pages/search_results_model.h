#pragma once

#include "core/search/search.h"

#include <QAbstractListModel>

namespace velloria {

// What a search found, as timeline rows (TimelineRow), with the snippet around the first hit as
// the second line and the hits in it marked. Rows come a page at a time; the view asks for
// the next page as it scrolls near the end (moreWanted).
class SearchResultsModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit SearchResultsModel(QObject* parent = nullptr);

    // Shows the first page of a search, replacing what was shown.
    void show(const DiarySearch::Results& results);
    // Adds the page that follows the rows shown.
    void append(const DiarySearch::Results& results);
    void clear();

    const QString& query() const { return m_query; }
    // Every match, beyond the rows shown.
    int count() const { return m_count; }
    TimelineItem item(int row) const { return m_found.at(row).item; }

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

signals:
    // The view wants the rows from `offset`.
    void moreWanted(int offset);

private:
    QString m_query;
    int m_count = 0;
    QList<DiarySearch::Found> m_found;
    int m_next = 0; // where the next page starts among the matches
    bool m_fetching = false;
};

} // namespace velloria
