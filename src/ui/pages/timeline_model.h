#pragma once

#include "core/models.h"

#include <QAbstractListModel>

namespace velloria {

// A row's excerpt of an entry's text: trimmed, every run of white space one space, at most 40
// UTF-16 units and then "…".
QString _snippet(const QString& text);
// A row's title from an entry's text: the first line with content, cut to 24 UTF-16 units
// without an ellipsis.
QString _firstLine(const QString& text);

// The timeline as a list model, one row per item, newest first. It only holds the items; the
// texts of a row are made when the view asks for them, so only the rows in view cost anything.
class TimelineModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role {
        TitleRole = Qt::UserRole + 1, // the row's title, "无题" when there is none
        SecondLineRole, // the date label, then " · " and the detail when there is one
        TrailingRole,   // "周总结", "月总结" or "年总结"; empty for entries
        IsSummaryRole,
        KeyRole, // "entry-" + id or "summary-" + id
    };

    explicit TimelineModel(QObject* parent = nullptr);

    // Replaces every row.
    void setItems(QList<TimelineItem> items);
    const QList<TimelineItem>& items() const { return m_items; }
    const TimelineItem& item(int row) const { return m_items.at(row); }
    // The row whose item has `key`, or -1.
    int rowOfKey(const QString& key) const;

    static QString keyOf(const TimelineItem& item);
    static QString titleOf(const TimelineItem& item);
    static QString secondLineOf(const TimelineItem& item);
    static QString trailingLabelOf(const TimelineItem& item);

    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

private:
    QList<TimelineItem> m_items;
};

} // namespace velloria
