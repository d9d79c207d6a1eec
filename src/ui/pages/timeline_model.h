#pragma once

#include "core/model/models.h"

#include <QAbstractListModel>

namespace velloria {

// A row's excerpt of an entry's text: trimmed, every run of white space one space, at most 40
// UTF-16 units and then "…".
QString _snippet(const QString& text);
// A row's title from an entry's text: the first line with content, cut to 24 UTF-16 units
// without an ellipsis.
QString _firstLine(const QString& text);

class DiaryStore;

// The timeline as a list model, one row per item, newest first. The texts of a row are made
// when the view asks for them, so only the rows in view cost anything.
//
// Following a store, it reads the entries from the store's list and merges its summaries in;
// it holds no copy of the entries. It follows the store one change at a time: an entry saved,
// moved or deleted is one row inserted, moved, removed or changed, and only a list replaced
// whole (start, sign-in) resets it. Without a store it shows the items it is given.
class TimelineModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::UserRole + 1, // the row's title, "无题" when there is none
        SecondLineRole, // the date label, then " · " and the detail when there is one
        TrailingRole,   // "周总结", "月总结" or "年总结"; empty for entries
        IsSummaryRole,
        KeyRole, // "entry-" + id or "summary-" + id
        // Search results only: the stretches of the second line to mark, each a QPoint of its
        // start and length.
        MarksRole,
    };

    explicit TimelineModel(QObject* parent = nullptr);

    // Shows `store`'s timeline from now on, and follows it.
    void follow(const DiaryStore& store);
    // Shows exactly `items`, following no store.
    void setItems(QList<TimelineItem> items);
    // The row's item, holding a copy of its entry or summary alone.
    TimelineItem item(int row) const;
    // The row whose item has `key`, or -1.
    int rowOfKey(const QString& key) const;

    static QString keyOf(const TimelineItem& item);
    static QString titleOf(const TimelineItem& item);
    static QString secondLineOf(const TimelineItem& item);
    static QString trailingLabelOf(const TimelineItem& item);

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
    qsizetype summariesBefore(const QString& date, const QString& stamp) const;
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
    QList<Summary> m_summaries;     // following a store: its summaries, in timeline order
    QList<qsizetype> m_summaryRows; // the row of each, ascending
    QList<TimelineItem> m_items;    // following no store
};

} // namespace velloria
