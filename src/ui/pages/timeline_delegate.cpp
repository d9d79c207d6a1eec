/*
 * Paints each timeline row as a rounded card with a title, a second line and an optional label at
 * the right. The view asks sizeHint() for the row's size, which includes the gap below the card,
 * and paint() takes the same gap off again. What to show comes from the index through
 * TimelineRow's roles. The fonts are made once in the constructor, while colours are looked up at
 * each painting and so follow the current scheme.
 */
#include "ui/pages/timeline_delegate.h"

#include "ui/pages/timeline_row.h"
#include "ui/theme.h"

#include <QPainter>
#include <QTextLayout>

namespace velloria {

TimelineDelegate::TimelineDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    m_titleFont = paperTheme().font(TextStyle::TitleMedium);
    m_titleFont.setWeight(QFont::DemiBold);
    m_lineFont = paperTheme().font(TextStyle::BodyMedium);
    m_lineFont.setPixelSize(13);
    m_labelFont = paperTheme().font(TextStyle::LabelMedium);
    m_labelFont.setPixelSize(12);
}

// 78 px a row: 68 for the card and 10 for the gap. The height is the same for all rows, which the
// list's uniform item sizes depend on.
QSize TimelineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), kCardHeight + kGap);
}

void TimelineDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const bool summary = index.data(TimelineRow::IsSummaryRole).toBool();
    // Takes off the gap that sizeHint() added: a row 400 px wide holds a card of 368 by 68.
    const QRectF card = QRectF(option.rect.adjusted(kSide, 0, -kSide, -kGap));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    // A flat card, its 1 px border inside its edge.
    const bool focused =
        (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active);
    const bool hovered = option.state & QStyle::State_MouseOver;
    QColor background(roleColor(summary ? ColorRole::Card : ColorRole::Paper));
    // The day the calendar chose, as a highlighter pen marks a page.
    if (index.data(TimelineRow::DayMarkedRole).toBool()) background = highlighted(background);
    // Applied after the day's mark, so a marked card still answers to the pointer.
    if (hovered) background = underPointer(background);
    p->setPen(QPen(QColor(focused ? roleColor(ColorRole::Accent) : roleColor(ColorRole::Divider)),
                   focused ? 2 : 1));
    p->setBrush(background);
    // Half the pen's width, since a stroke lies half on each side of its path: 0.5 for 1 px, 1 for
    // 2 px.
    const double inset = focused ? 1 : 0.5;
    p->drawRoundedRect(card.adjusted(inset, inset, -inset, -inset), 8, 8);

    const QRectF text = card.adjusted(16, 12, -16, -12);
    double titleRight = text.right();
    const QString label = index.data(TimelineRow::TrailingRole).toString();
    if (!label.isEmpty()) {
        p->setFont(m_labelFont);
        p->setPen(QColor(roleColor(ColorRole::AccentText)));
        const QFontMetricsF fm(m_labelFont);
        const double width = fm.horizontalAdvance(label);
        p->drawText(QRectF(text.right() - width, text.top(), width, text.height()),
                    Qt::AlignRight | Qt::AlignVCenter, label);
        // Both the title and the second line end 12 px before the label, so neither runs under it.
        titleRight -= width + 12;
    }

    const QFontMetricsF titleMetrics(m_titleFont);
    const QRectF titleBox(text.left(), text.top(), titleRight - text.left(), titleMetrics.height());
    p->setFont(m_titleFont);
    p->setPen(QColor(roleColor(ColorRole::Ink)));
    p->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                titleMetrics.elidedText(index.data(TimelineRow::TitleRole).toString(),
                                        Qt::ElideRight, titleBox.width()));

    const QFontMetricsF lineMetrics(m_lineFont);
    const QRectF lineBox(text.left(), text.bottom() - lineMetrics.height(),
                         titleRight - text.left(), lineMetrics.height());
    p->setFont(m_lineFont);
    p->setPen(QColor(roleColor(ColorRole::Muted)));
    const QString line = index.data(TimelineRow::SecondLineRole).toString();
    const QString shown = lineMetrics.elidedText(line, Qt::ElideRight, lineBox.width());
    const QVariantList marks = index.data(TimelineRow::MarksRole).toList();
    if (marks.isEmpty()) {
        p->drawText(lineBox, Qt::AlignLeft | Qt::AlignVCenter, shown);
    } else {
        // The words a search found, marked in ink on the highlighter's colour as far as the
        // line shows them.
        const qsizetype visible = shown == line ? line.size() : shown.size() - 1;
        QTextCharFormat marked;
        marked.setBackground(QColor(roleColor(ColorRole::Mark)));
        marked.setForeground(QColor(roleColor(ColorRole::Ink)));
        QList<QTextLayout::FormatRange> formats;
        for (const QVariant& mark : marks) {
            // A mark is a point holding its start in x and its length in y. With 20 characters
            // visible, a mark at 18 of length 5 shrinks to 2, and one starting at 20 or later is
            // dropped.
            const QPoint m = mark.toPoint();
            const int end = int(std::min<qsizetype>(m.x() + m.y(), visible));
            if (end > m.x()) formats.append({m.x(), end - m.x(), marked});
        }
        QTextLayout layout(shown, m_lineFont, p->device());
        layout.setFormats(formats);
        layout.beginLayout();
        // One line is enough, because the text has already been elided to this width.
        QTextLine row = layout.createLine();
        row.setLineWidth(lineBox.width());
        layout.endLayout();
        layout.draw(p,
                    QPointF(lineBox.left(), lineBox.top() + (lineBox.height() - row.height()) / 2));
    }
    p->restore();
}

} // namespace velloria
