#pragma once

#include <QFont>
#include <QStyledItemDelegate>

namespace velloria {

// Paints a timeline row as a card: title, second line, the summary's label. One delegate paints
// every row, so a row costs nothing until it scrolls into view.
class TimelineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 68;
    static constexpr int kGap = 10; // between consecutive cards
    static constexpr int kSide = 16;

    explicit TimelineDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont m_titleFont, m_lineFont, m_labelFont;
};

} // namespace velloria
