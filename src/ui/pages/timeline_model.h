#pragma once

#include "core/model/models.h"

#include <QAbstractListModel>
#include <QSet>

namespace velloria {

class DiaryStore;

// The timeline as a list model, one row per item, newest first. The texts of a row are made
// when the view asks for them, so only the rows in view cost anything.
//
// It reads the entries from the store's list and merges the store's summaries in; it holds no
// copy of the entries. It follows the store one change at a time: an entry saved, moved or
// deleted is one row inserted, moved, removed or changed, and only a list replaced whole (start,
// sign-in) resets it. What a row holds, and under which roles, is TimelineRow's.
class TimelineModel : public QAbstractListModel {
    Q_OBJECT
public:
    explicit TimelineModel(QObject* parent = nullptr);

    // Shows `store`'s timeline from now on, and follows it.
    void follow(const DiaryStore& store);
    // The row's item, holding a copy of its entry or summary alone.
    TimelineItem item(int row) const;
    // The row whose item has `key`, or -1.
    int rowOfKey(const QString& key) const;
    // The rows whose keys are `keys` are marked (DayMarkedRole) until the next call.
    void markKeys(const QSet<QString>& keys);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    // The store's lists replaced whole.
    void resetFromStore();
    void entryAboutToChange(qsizetype from, qsizetype to, const Entry* now);
    void entryChanged(qsizetype from, qsizetype to);
    // The store's summaries read again: rows added, removed, moved or changed one by one.
    void followSummaries();
    // The rows of the summaries from the entries now listed.
    void placeSummaries();
    // How many entries of the store's list come before `summary`.
    qsizetype entriesBefore(const Summary& summary) const;
    // How many of the summaries shown come before an entry listed at `date` and `stamp`.
    qsizetype summariesBefore(QStringView date, QStringView stamp) const;
    int rowOfEntry(qsizetype index) const;
    // What `row` shows: a summary (index into m_summaries) or an entry (index into the store's).
    struct Place {
        bool summary;
        qsizetype index;
    };
    Place placeOf(int row) const;

    struct Change {
        int oldRow = -1, newRow = -1;
    };
    Change m_change; // an entry's change between its two signals
    const DiaryStore* m_store = nullptr;
    QList<Summary> m_summaries;     // the store's summaries, in timeline order
    QList<qsizetype> m_summaryRows; // the row of each, ascending
    QSet<QString> m_marked;
};

} // namespace velloria
