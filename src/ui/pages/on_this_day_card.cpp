/*
 * Shows a card with one clickable line per entry and reports which entry was chosen. setEntries()
 * turns the entries into texts with lineOf(), compares them with the texts of the last call, and
 * rebuilds the YearLine buttons when they differ. The title is no widget: the constructor reserves
 * a spacer for it in the head row, and paintEvent() draws it into that spacer's geometry.
 */
#include "ui/pages/on_this_day_card.h"

#include "core/history/on_this_day.h"
#include "ui/pages/calendar_model.h"
#include "ui/pages/timeline_row.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QPushButton>
#include <QSpacerItem>
#include <QVBoxLayout>

namespace velloria {

namespace {

// One year's line: its text on the card, cut short with an ellipsis where the page is narrow,
// the focus ring around it.
class YearLine : public QPushButton {
public:
    YearLine(const QString& text, QWidget* parent) : QPushButton(text, parent)
    {
        setFont(paperTheme().font(TextStyle::BodyMedium));
        setCursor(Qt::PointingHandCursor);
        // A mouse click does not take the focus, so a line gets it through Tab or through
        // setFocus() in setEntries().
        setFocusPolicy(Qt::TabFocus);
        setAccessibleName(text);
        setToolTip(text);
        setMinimumWidth(0);
        // With Ignored, a long text cannot force the card wider than its page. paintEvent() cuts
        // the text to the width it is given, and the tooltip and accessible name keep it whole.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setFixedHeight(QFontMetrics(font()).height() + 12);
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        if (!pressByEnter(this, event)) QPushButton::keyPressEvent(event);
    }
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        const QRect box = rect().adjusted(8, 0, -8, 0);
        p.setPen(QColor(roleColor(underMouse() ? ColorRole::AccentText : ColorRole::Ink)));
        p.drawText(box, Qt::AlignLeft | Qt::AlignVCenter,
                   fontMetrics().elidedText(text(), Qt::ElideRight, box.width()));
        paintFocusRing(this, 6);
    }
};

} // namespace

OnThisDayCard::OnThisDayCard(QWidget* parent, bool closable) : QFrame(parent)
{
    setAccessibleName(kTitle);
    m_column = new QVBoxLayout(this);
    m_column->setContentsMargins(8, 6, 8, 8);
    m_column->setSpacing(0);
    auto* head = new QHBoxLayout;
    head->setContentsMargins(8, 0, 0, 0);
    // The title is painted on the card (paintEvent) in this room: a label of its own, with a
    // style sheet of its own for the accent, cost the first screen a widget's polish.
    const QFontMetrics title(paperTheme().font(TextStyle::LabelLarge));
    // The width is that of the title in the font paintEvent() uses, so a change of font or text
    // has to be made in both places or the title is clipped or misplaced.
    m_titleRoom = new QSpacerItem(title.horizontalAdvance(kTitle), title.height() + 12,
                                  QSizePolicy::Fixed, QSizePolicy::Fixed);
    head->addItem(m_titleRoom);
    head->addStretch(1);
    m_close = new Button(kCloseToday, ButtonKind::Text, this);
    connect(m_close, &QPushButton::clicked, this, [this] { emit closedForToday(); });
    m_close->setVisible(closable);
    head->addWidget(m_close);
    m_column->addLayout(head);
}

void OnThisDayCard::setEntries(const QList<Entry>& entries, QDate today)
{
    QStringList texts;
    for (const Entry& entry : entries)
        texts << entry.id + QLatin1Char('\n') + lineOf(entry, today);
    // A sync that changed none of them leaves the lines, and the keyboard on one, as they are.
    if (texts == m_texts) return;
    m_texts = texts;
    // The position has to be read before the lines are deleted; it is -1 when the keyboard is
    // elsewhere.
    const qsizetype focused = m_lines.indexOf(QApplication::focusWidget());
    qDeleteAll(m_lines);
    m_lines.clear();
    QWidget* previous = m_close;
    for (const Entry& entry : entries) {
        auto* line = new YearLine(lineOf(entry, today), this);
        // The lambda keeps its own copy of the entry, so the caller's list need not outlive this
        // call.
        connect(line, &QPushButton::clicked, this, [this, entry] { emit entryChosen(entry); });
        m_column->addWidget(line);
        m_lines.append(line);
        setTabOrder(previous, line);
        previous = line;
    }
    // The same position gets the keyboard back, or the last line if there are fewer now: with
    // focus on index 2 and two lines left, index 1 takes it. With no lines it goes to the close
    // button.
    if (focused >= 0)
        (m_lines.isEmpty() ? m_close : m_lines.value(focused, m_lines.last()))->setFocus();
}

void OnThisDayCard::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(roleColor(ColorRole::Card)));
    p.drawRoundedRect(QRectF(rect()), 8, 8);
    p.setFont(paperTheme().font(TextStyle::LabelLarge));
    p.setPen(QColor(roleColor(ColorRole::AccentText)));
    p.drawText(m_titleRoom->geometry(), Qt::AlignLeft | Qt::AlignVCenter, kTitle);
}

QString OnThisDayCard::lineOf(const Entry& entry, QDate today)
{
    const QDate day = QDate::fromString(entry.entryDate, Qt::ISODate);
    QString first = entry.title.trimmed();
    if (first.isEmpty()) first = _firstLine(entry.text);
    if (first.isEmpty()) first = QStringLiteral("无题");
    // The weekday and the first line go in through one two-argument arg() call, which fills both
    // places in a single pass. A title holding "%1" therefore stays as typed instead of being
    // taken for a placeholder.
    return QStringLiteral("%1 · %2年%3月%4日 %5 · %6")
        .arg(yearsAgo(day, today))
        .arg(day.year())
        .arg(day.month())
        .arg(day.day())
        .arg(CalendarModel::weekdayName(day), first);
}

} // namespace velloria
