/*
 * Shows one chosen day within its month, or within its year as a heat map, and lets keys, clicks
 * and buttons move it. The two grid views share one model and decide nothing themselves: they emit
 * moveTo() or chosen(), and the page answers. setDay() only moves the current cell while the day
 * lies in the grid shown, and otherwise calls reload(), which reads the store, resets the model
 * and sets the current cell again. The model keeps the span, so a plain reload() redraws whichever
 * of month and year is showing. Changes that arrive while the page is hidden wait for showEvent().
 */
#include "ui/pages/calendar_page.h"

#include "core/store/store.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/on_this_day_card.h"
#include "ui/pages/timeline_row.h"
#include "ui/pages/writing_record_page.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QResizeEvent>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace velloria {

DayMark dayMark(int ink, Brightness brightness)
{
    // Ink on paper, from a wash to a full stroke, each number readable on its mark. No shade
    // between ink and paper lets both read on it, so the steps keep off the middle: ink on the
    // three washes, paper on the full stroke, which by day is the darker accent of words.
    static constexpr double kWash[] = {0, 0.2, 0.4, 0.6, 1.0};
    static constexpr double kNightWash[] = {0, 0.14, 0.30, 0.75, 0.92};
    // Both tables have five places, so the step is held to 0 to 4 before it is used as an index.
    ink = std::clamp(ink, 0, 4);
    if (brightness == Brightness::Dark)
        return {kNightWash[ink], ink >= 3 ? ColorRole::Paper : ColorRole::Ink};
    if (ink >= 4) return {kWash[ink], ColorRole::Paper, ColorRole::AccentText};
    return {kWash[ink], ColorRole::Ink};
}

namespace {

// A day of the month: its number on a disc of ink as dark as the day's writing, a ring around
// today, a short rule under the days a summary ends on, the focus ring around the keyboard's day.
class DayDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    // Paints from the bottom up: disc, today's ring, the summary's rule, the number, the focus
    // ring. The number must come after the disc, or a full stroke would cover it.
    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const QDate day = index.data(CalendarModel::DayRole).toDate();
        if (!day.isValid()) return;
        // The view's painter goes on to other cells, so its state is put back at the end. The
        // return for an empty cell comes before the save, which keeps the two in balance.
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF cell = QRectF(option.rect).adjusted(2, 2, -2, -2);
        // The largest circle that fits, up to 44: a cell of 120 by 60 is 116 by 56 after the inset
        // and gives 44, while one of 40 by 40 gives 36.
        const double d = std::min({cell.width(), cell.height(), 44.0});
        const QRectF disc(cell.center().x() - d / 2, cell.center().y() - d / 2, d, d);

        const int ink = index.data(CalendarModel::InkRole).toInt();
        QColor number(roleColor(ColorRole::Ink));
        if (ink > 0) {
            const DayMark mark = dayMark(ink, brightness());
            QColor wash(roleColor(mark.fill));
            wash.setAlphaF(mark.wash);
            p->setPen(Qt::NoPen);
            p->setBrush(wash);
            p->drawEllipse(disc.adjusted(3, 3, -3, -3));
            number = QColor(roleColor(mark.number));
        } else if (day > today()) {
            // Reached only without ink, so a day to come that already has an entry keeps its mark
            // and the mark's number colour.
            number = QColor(roleColor(ColorRole::Muted));
        }
        if (index.data(CalendarModel::TodayRole).toBool()) {
            p->setPen(QPen(QColor(roleColor(ColorRole::Ink)), 1.5));
            p->setBrush(Qt::NoBrush);
            // The pen is 1.5 wide, so the ring covers 0.25 to 1.75 inside the edge. The disc of
            // ink begins at 3, which leaves a gap between them even on the darkest day.
            p->drawEllipse(disc.adjusted(1, 1, -1, -1));
        }
        if (index.data(CalendarModel::SummaryEndRole).toBool()) {
            p->setPen(Qt::NoPen);
            p->setBrush(QColor(roleColor(ColorRole::Accent)));
            p->drawRoundedRect(QRectF(disc.center().x() - 6, disc.bottom() + 1, 12, 3), 1.5, 1.5);
        }
        QFont font = paperTheme().font(TextStyle::BodyLarge);
        if (index.data(CalendarModel::TodayRole).toBool()) font.setWeight(QFont::Bold);
        p->setFont(font);
        p->setPen(number);
        p->drawText(disc, Qt::AlignCenter, index.data().toString());

        const bool focused = keyboardOn(option);
        if (focused) {
            p->setPen(QPen(QColor(roleColor(ColorRole::Accent)), 2));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(cell.adjusted(1, 1, -1, -1), 8, 8);
        }
        p->restore();
    }

    QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override
    {
        return {44, 44};
    }
};

// A day's square in the year: the accent in four steps of even lightness, the faint rule's colour
// when nothing was written (fainter still for days to come).
QColor heatFill(int ink, bool future)
{
    // `future` counts only when there is no ink. Step 2 gives the accent at 0.59; step 0 gives the
    // divider colour at 0.7, or at 0.3 for a day to come.
    if (ink > 0) {
        static constexpr double kAlpha[] = {0, 0.37, 0.59, 0.8, 1.0};
        QColor fill(roleColor(ColorRole::Accent));
        // Clamped from 1, so the 0 at the head of the table is not used and a marked day cannot
        // vanish.
        fill.setAlphaF(kAlpha[std::clamp(ink, 1, CalendarModel::kInkSteps)]);
        return fill;
    }
    QColor fill(roleColor(ColorRole::Divider));
    fill.setAlphaF(future ? 0.3 : 0.7);
    return fill;
}

// A day of the year: a small square as dark as the day's writing, faint when nothing was written,
// outlined for today, the focus ring around the keyboard's day.
class HeatDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const QDate day = index.data(CalendarModel::DayRole).toDate();
        if (!day.isValid()) return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        // Everything stays inside the cell: a neighbour paints over what would stray.
        const QRectF cell = QRectF(option.rect);
        const bool focused = keyboardOn(option);
        // The square shrinks to make room for the focus ring, whose 2-pixel pen covers the cell's
        // outer 2 pixels. In a cell of 14 the square is 11 wide, or 7 with the focus.
        const double inset = focused ? 3.5 : 1.5;
        const QRectF square = cell.adjusted(inset, inset, -inset, -inset);
        p->setPen(Qt::NoPen);
        p->setBrush(heatFill(index.data(CalendarModel::InkRole).toInt(), day > today()));
        p->drawRoundedRect(square, 2, 2);
        if (index.data(CalendarModel::TodayRole).toBool()) {
            p->setPen(QPen(QColor(roleColor(ColorRole::Ink)), 1.5));
            p->setBrush(Qt::NoBrush);
            // Moved in by half the pen's width, so the outline stays within the square.
            p->drawRoundedRect(square.adjusted(0.75, 0.75, -0.75, -0.75), 2, 2);
        }
        if (focused) {
            p->setPen(QPen(QColor(roleColor(ColorRole::Ink)), 2));
            p->setBrush(Qt::NoBrush);
            p->drawRoundedRect(cell.adjusted(1, 1, -1, -1), 3, 3);
        }
        p->restore();
    }
};

// The year's months over the columns of their first weeks: a name runs on across the narrow
// columns after it, as the header's sections alone would cut it.
class MonthHeader : public QHeaderView {
public:
    explicit MonthHeader(QWidget* parent) : QHeaderView(Qt::Horizontal, parent) {}

protected:
    // Replaces the base class's painting altogether, so no section is drawn or clipped on its own.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(viewport());
        p.setFont(font());
        p.setPen(QColor(roleColor(ColorRole::Muted)));
        for (int section = 0; section < count(); ++section) {
            const QString name = model()->headerData(section, orientation()).toString();
            if (name.isEmpty()) continue;
            const int x = sectionViewportPosition(section);
            // The box runs from the section's left edge to the end of the viewport, so a name is
            // cut only there. The sections it crosses have empty names and were skipped.
            p.drawText(QRect(x, 0, viewport()->width() - x, viewport()->height()),
                       Qt::AlignLeft | Qt::AlignVCenter, name);
        }
    }
};

// What the year's steps mean: "少", a square for each step from nothing written, "多".
class HeatLegend : public QWidget {
public:
    explicit HeatLegend(QWidget* parent) : QWidget(parent)
    {
        setFont(paperTheme().font(TextStyle::LabelMedium));
        setAccessibleName(QStringLiteral("颜色越深，写得越多"));
        setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    }
    // Two words, two gaps and five squares of 11 + 3 pixels, 70 in all, plus the right margin. The
    // margin has to be counted: the page aligns the legend to the right while painting starts at x
    // = 0, so a wider widget moves the drawing to the left.
    QSize sizeHint() const override
    {
        const QFontMetrics m(font());
        return {m.horizontalAdvance(kFew) + m.horizontalAdvance(kMany) + 2 * kGap +
                    (CalendarModel::kInkSteps + 1) * (kSquare + 3) + contentsMargins().right(),
                std::max(m.height(), kSquare)};
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QColor(roleColor(ColorRole::Muted)));
        const QFontMetrics m(font());
        int x = 0;
        p.drawText(QRect(x, 0, m.horizontalAdvance(kFew), height()), Qt::AlignCenter, kFew);
        x += m.horizontalAdvance(kFew) + kGap;
        p.setPen(Qt::NoPen);
        for (int ink = 0; ink <= CalendarModel::kInkSteps; ++ink) {
            // The same function colours the year's squares, so the legend cannot drift from them.
            p.setBrush(heatFill(ink, false));
            p.drawRoundedRect(QRectF(x, (height() - kSquare) / 2.0, kSquare, kSquare), 2, 2);
            x += kSquare + 3;
        }
        p.setPen(QColor(roleColor(ColorRole::Muted)));
        // Takes back the 3 pixels added after the last square, so the gap before this word equals
        // the one after the first.
        p.drawText(QRect(x - 3 + kGap, 0, m.horizontalAdvance(kMany), height()), Qt::AlignCenter,
                   kMany);
    }

private:
    static constexpr int kSquare = 11, kGap = 6;
    static inline const QString kFew = QStringLiteral("少");
    static inline const QString kMany = QStringLiteral("多");
};

} // namespace

DayGridView::DayGridView(CalendarModel* model, QWidget* parent) : QTableView(parent), m_model(model)
{
    setModel(model);
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    // The keyboard's day is the current cell, ringed by the delegate: nothing is selected.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The subclasses fit the cells to the view, so there is meant to be nothing to scroll to.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab leaves the grid for the next control instead of stepping through its cells; the arrows
    // do that.
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    sheet::set(this, [] {
        return QStringLiteral(
                   "QTableView { background: transparent; border: none; }"
                   " QHeaderView::section { background: transparent; border: none; color: %1;"
                   " padding: 0; }"
                   " QTableCornerButton::section { background: transparent; border: none; }")
            .arg(sheet::name(roleColor(ColorRole::Muted)));
    });
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->setHighlightSections(false);
        header->setSectionsClickable(false);
        header->setFont(paperTheme().font(TextStyle::LabelLarge));
    }
    setAccessibleName(QStringLiteral("日历"));
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        const QDate day = index.data(CalendarModel::DayRole).toDate();
        // A click on an empty cell carries no valid date and is dropped.
        if (day.isValid()) emit chosen(day);
    });
}

// Turns a key into a date and emits it without moving the current cell. The date may lie outside
// the grid: the receiver then shows another month or year. Keys not handled here, and keys pressed
// with no current day, go to the table.
void DayGridView::keyPressEvent(QKeyEvent* event)
{
    const QDate day = currentIndex().data(CalendarModel::DayRole).toDate();
    if (!day.isValid()) {
        QTableView::keyPressEvent(event);
        return;
    }
    const DayGrid& grid = m_model->grid();
    // A month's rows are weeks; a year's columns are.
    const bool year = m_model->span() == CalendarModel::Span::Year;
    // From 11 March, Right leads to 12 March in a month and to 18 March in a year; Down leads to
    // 18 March and 12 March.
    const int across = year ? 7 : 1, down = year ? 1 : 7;
    QDate to;
    switch (event->key()) {
    case Qt::Key_Left:
        to = day.addDays(-across);
        break;
    case Qt::Key_Right:
        to = day.addDays(across);
        break;
    case Qt::Key_Up:
        to = day.addDays(-down);
        break;
    case Qt::Key_Down:
        to = day.addDays(down);
        break;
    case Qt::Key_Home:
        // The Monday of the day's week, but not before the grid begins. In a month whose 1st is a
        // Wednesday, Home on Friday the 3rd gives the 1st. End does the same towards Sunday and
        // the grid's last day.
        to = std::max(grid.first, day.addDays(1 - day.dayOfWeek()));
        break;
    case Qt::Key_End:
        to = std::min(grid.last(), day.addDays(7 - day.dayOfWeek()));
        break;
    case Qt::Key_PageUp:
        // Qt shortens a day the target month lacks: from 31 March, one month back is the last day
        // of February, and going forward again does not return to the 31st.
        to = year ? day.addYears(-1) : day.addMonths(-1);
        break;
    case Qt::Key_PageDown:
        to = year ? day.addYears(1) : day.addMonths(1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit chosen(day);
        return;
    default:
        QTableView::keyPressEvent(event);
        return;
    }
    // Date arithmetic past what QDate can hold yields an invalid date, which goes no further.
    if (to.isValid()) emit moveTo(to);
}

MonthView::MonthView(CalendarModel* model, QWidget* parent) : DayGridView(model, parent)
{
    // The view does not take ownership of a delegate, so the delegate is made its child to be
    // deleted with it.
    setItemDelegate(new DayDelegate(this));
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->setMinimumHeight(QFontMetrics(horizontalHeader()->font()).height() + 8);
    // Though hidden, this header still sizes the rows: it stretches the weeks over the height.
    verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // A month can touch six weeks: six rows of 40 and 32 more make 272 pixels.
    setMinimumHeight(6 * 40 + 32);
}

YearView::YearView(CalendarModel* model, QWidget* parent) : DayGridView(model, parent)
{
    setItemDelegate(new HeatDelegate(this));
    // This replaces the header the base constructor set up, so its settings are repeated on the
    // new one below.
    setHorizontalHeader(new MonthHeader(this));
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setFont(paperTheme().font(TextStyle::LabelMedium));
    horizontalHeader()->setFixedHeight(QFontMetrics(horizontalHeader()->font()).height() + 6);
    // Lets the sections become as narrow as the smallest squares; the style's own minimum may be
    // wider.
    horizontalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setFont(paperTheme().font(TextStyle::LabelMedium));
    verticalHeader()->setFixedWidth(
        QFontMetrics(verticalHeader()->font()).horizontalAdvance(QStringLiteral("一")) + 10);
    verticalHeader()->setMinimumSectionSize(1);
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // Has the layout ask heightForWidth(), so that the strip's height follows the width it is
    // given.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    setAccessibleName(QStringLiteral("全年"));
    // A year of 54 weeks after one of 53: the squares fit again.
    connect(model, &QAbstractItemModel::modelReset, this, [this] { fitCells(width()); });
}

// The side of a square in whole pixels, rounded down and held between 8 and 26. With a header 24
// wide, a width of 800 leaves 774, which over 53 weeks gives 14. While the model holds a month its
// weeks say nothing of a year, so 53 stands in for them.
int YearView::cellFor(int width) const
{
    const int weeks = m_model->span() == CalendarModel::Span::Year ? m_model->grid().weeks : 53;
    return std::clamp((width - verticalHeader()->width() - 2) / weeks, 8, 26);
}

int YearView::heightForWidth(int width) const
{
    // Seven weekday rows under the month names: squares of 14 take 98 pixels, plus the header and
    // 4.
    return horizontalHeader()->height() + 7 * cellFor(width) + 4;
}

QSize YearView::sizeHint() const
{
    return {verticalHeader()->width() + 53 * 14,
            heightForWidth(verticalHeader()->width() + 53 * 14)};
}

void YearView::resizeEvent(QResizeEvent* event)
{
    fitCells(event->size().width());
    DayGridView::resizeEvent(event);
}

void YearView::fitCells(int width)
{
    const int cell = cellFor(width);
    for (QHeaderView* header : {horizontalHeader(), verticalHeader()}) {
        header->setDefaultSectionSize(cell);
        for (int i = 0; i < header->count(); ++i)
            header->resizeSection(i, cell);
    }
    // The width the columns leave over, which the legend takes as its right margin: 800 less 24
    // and 53 squares of 14 leaves 34. It is held at 0 where squares at their smallest are still
    // too wide. While a month is shown the model has 7 columns and the figure means little, but
    // the legend is hidden then and the reset to a year sends a new one.
    emit fitted(std::max(0, width - verticalHeader()->width() - cell * m_model->columnCount()));
}

// A day that is missing or unreadable falls back to today, so the page begins on a valid date.
CalendarPage::CalendarPage(DiaryStore& store, QDate day, bool embedded, QWidget* parent)
    : DiaryPage(store, embedded, parent), m_day(day.isValid() ? day : today())
{
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    TitleBar* title = addTitleBar(page, kTitle);
    m_record = new Button(WritingRecordPage::kTitle, ButtonKind::Text, title);
    connect(m_record, &QPushButton::clicked, this, [this] {
        // The navigator is asked for at the moment of the click and may be absent; the button then
        // does nothing.
        if (Navigator* navigator = this->navigator()) navigator->openWritingRecord();
    });
    title->addAction(m_record);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 12, 24, 24);
    body->setSpacing(12);
    page->addLayout(body, 1);
    body->addWidget(buildMonthBar());
    // One model serves both views, so at any time both hold the same span, and the one that does
    // not suit it has to stay hidden.
    m_model = new CalendarModel(this);
    // The month fills the page; the year, a strip, keeps its height and what follows rises to it.
    m_view = new MonthView(m_model, this);
    m_yearView = new YearView(m_model, this);
    m_yearView->hide();
    body->addWidget(m_view, 1);
    body->addWidget(m_yearView);
    m_legend = new HeatLegend(this);
    m_legend->hide();
    body->addWidget(m_legend, 0, Qt::AlignRight);
    // Under the year's last week, however wide the squares came out.
    connect(m_yearView, &YearView::fitted, m_legend,
            [legend = m_legend](int room) { legend->setContentsMargins(0, 0, room, 0); });
    m_note = new QLabel(this);
    m_note->setFont(paperTheme().font(TextStyle::BodyLarge));
    sheet::setText(m_note, ColorRole::Muted);
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    body->addWidget(m_note);
    m_write = new Button(kWriteDay, ButtonKind::Outlined, this);
    connect(m_write, &QPushButton::clicked, this, [this] { writeDay(m_day); });
    body->addWidget(m_write, 0, Qt::AlignHCenter);
    m_earlier = new OnThisDayCard(this, false);
    m_earlier->hide();
    connect(m_earlier, &OnThisDayCard::entryChosen, this, [this](const Entry& entry) {
        if (Navigator* navigator = this->navigator())
            navigator->openItem(TimelineItem::of(entry), false);
    });
    body->addWidget(m_earlier);
    body->addStretch();

    // Month and year answer to the same two handlers, so a move or a choice means the same in
    // either.
    for (DayGridView* view :
         {static_cast<DayGridView*>(m_view), static_cast<DayGridView*>(m_yearView)}) {
        connect(view, &DayGridView::moveTo, this, &CalendarPage::setDay);
        connect(view, &DayGridView::chosen, this, &CalendarPage::choose);
    }

    // A save, a deletion or a pull marks its day at once.
    const auto changed = [this] {
        // A hidden page does not read the diary at each change; it notes that it is out of date,
        // and however many changes came, showEvent() reloads once.
        if (isVisible())
            reload();
        else
            m_reloadWhenShown = true;
    };
    connect(&m_store, &DiaryStore::entryChanged, this, changed);
    connect(&m_store, &DiaryStore::diaryChanged, this, changed);
    connect(&m_store, &DiaryStore::summariesChanged, this, changed);

    // Each call puts its second widget right after its first, so the chain has to be built in this
    // order. Both views are in it, as Tab passes over the hidden one.
    setTabOrder(title->backButton(), m_record);
    setTabOrder(m_record, m_previous);
    setTabOrder(m_previous, m_next);
    setTabOrder(m_next, m_span);
    setTabOrder(m_span, m_view);
    setTabOrder(m_view, m_yearView);
    setTabOrder(m_yearView, m_write);
    // Fills the model for the first time; setDay() compares against its grid from then on.
    reload();
    remember();
}

QWidget* CalendarPage::buildMonthBar()
{
    auto* bar = new QWidget(this);
    auto* row = new QHBoxLayout(bar);
    row->setContentsMargins(0, 0, 0, 0);
    m_previous = new IconButton(icon::chevronLeft, kPrevious, bar, 24, IconStyle::Outlined);
    m_next = new IconButton(icon::chevronRight, kNext, bar, 24, IconStyle::Outlined);
    m_monthTitle = new QLabel(bar);
    m_monthTitle->setFont(paperTheme().font(TextStyle::TitleLarge));
    m_monthTitle->setAlignment(Qt::AlignCenter);
    m_span = new Button(kWholeYear, ButtonKind::Text, bar);
    row->addWidget(m_previous);
    row->addWidget(m_monthTitle, 1);
    row->addWidget(m_next);
    row->addWidget(m_span);
    // Steps by what is showing and keeps the day where it can: a month on from 31 January is the
    // last day of February.
    connect(m_previous, &QToolButton::clicked, this,
            [this] { setDay(showsYear() ? m_day.addYears(-1) : m_day.addMonths(-1)); });
    connect(m_next, &QToolButton::clicked, this,
            [this] { setDay(showsYear() ? m_day.addYears(1) : m_day.addMonths(1)); });
    connect(m_span, &QPushButton::clicked, this, [this] { showYear(!showsYear()); });
    return bar;
}

OpenPage CalendarPage::openPage() const
{
    OpenPage page;
    page.kind = OpenPage::Kind::Calendar;
    // Only the day is written here, not whether the year was showing.
    page.day = m_day.toString(Qt::ISODate);
    return page;
}

QWidget* CalendarPage::firstFocus() const
{
    return dayView();
}

DayGridView* CalendarPage::dayView() const
{
    if (showsYear()) return m_yearView;
    return m_view;
}

// Makes `day` the page's day by the cheapest way: within the grid shown only the current cell and
// the note change, beyond it everything is read again. An invalid date is ignored.
void CalendarPage::setDay(QDate day)
{
    if (!day.isValid()) return;
    const bool samePage = m_model->grid().holds(day);
    // Compared with the old day, so it must be worked out before m_day changes. The two tests
    // differ in a year: from 31 March to 1 April the page stays, yet the month has turned and is
    // remembered.
    const bool sameMonth = day.year() == m_day.year() && day.month() == m_day.month();
    m_day = day;
    if (samePage) {
        dayView()->setCurrentIndex(m_model->indexOf(m_day));
        showDayNote();
    } else {
        reload();
    }
    // The month is what the next start opens again: kept as it turns, not at every key.
    if (!sameMonth) remember();
}

void CalendarPage::showYear(bool year)
{
    if (year == showsYear()) return;
    // Noted before the views change places, because hiding a focused widget sends the focus
    // elsewhere.
    const bool hadFocus = isAncestorOf(QApplication::focusWidget());
    m_span->setText(year ? kByMonth : kWholeYear);
    m_span->setAccessibleName(m_span->text());
    m_previous->setToolTip(year ? kPreviousYear : kPrevious);
    m_previous->setAccessibleName(m_previous->toolTip());
    m_next->setToolTip(year ? kNextYear : kNext);
    m_next->setAccessibleName(m_next->toolTip());
    m_view->setVisible(!year);
    m_yearView->setVisible(year);
    m_legend->setVisible(year);
    // The model takes the new span only here, and with it the grid, the title and the current
    // cell.
    reload(year ? CalendarModel::Span::Year : CalendarModel::Span::Month);
    // After the reload, so that the focus goes to the view now showing. It also moves there when
    // the switch was made with the button.
    if (hadFocus) dayView()->setFocus(Qt::OtherFocusReason);
}

void CalendarPage::reload()
{
    reload(m_model->span());
}

// Rebuilds the page around m_day for the given span. The order matters: the model is reset first,
// then the current cell is set on the new grid, and the note last, as it reads its tally from the
// model.
void CalendarPage::reload(CalendarModel::Span span)
{
    // Cleared by every reload, whatever caused it, so that showing the page does not repeat the
    // work.
    m_reloadWhenShown = false;
    const bool year = span == CalendarModel::Span::Year;
    const DayGrid grid =
        year ? DayGrid::ofYear(m_day.year()) : DayGrid::ofMonth(m_day.year(), m_day.month());
    QList<DayTally> days;
    try {
        // If this throws, the list stays empty and the page still turns to the new month or year,
        // without marks.
        days = m_store.daysWritten(grid.first, grid.last());
    } catch (const std::exception&) {
        // The diary cannot be read now: the month shows no marks, and says so below.
        m_note->setText(QStringLiteral("读取日记失败"));
    }
    QSet<QDate> ends;
    for (const Summary& s : m_store.summaries()) {
        const QDate end = QDate::fromString(s.endDate, Qt::ISODate);
        // Only summaries that end within the grid are marked; one that merely began there is not.
        if (grid.holds(end)) ends.insert(end);
    }
    const bool hadFocus = dayView()->hasFocus();
    m_model->setDays(span, grid, days, ends, today());
    m_monthTitle->setText(
        year ? QStringLiteral("%1年").arg(grid.first.year())
             : QStringLiteral("%1年%2月").arg(grid.first.year()).arg(grid.first.month()));
    m_monthTitle->setAccessibleName(m_monthTitle->text());
    // A model reset leaves a view without a current cell, and without one the arrow keys have no
    // day to start from.
    dayView()->setCurrentIndex(m_model->indexOf(m_day));
    if (hadFocus) dayView()->setFocus();
    showDayNote();
}

void CalendarPage::showDayNote()
{
    // Comes from the tallies the model already holds, so moving within a page does not count the
    // days again.
    const DayTally tally = m_model->tallyOf(m_day);
    const bool future = m_day > today();
    // Both are checked, so a day the model has entries for is described even while the store's
    // list is empty.
    if (m_store.entries().isEmpty() && tally.entries == 0)
        m_note->setText(kEmptyDiary);
    else if (future && tally.entries == 0)
        m_note->setText(CalendarModel::dayName(tally) + QStringLiteral(" · ") + kFuture);
    else
        m_note->setText(CalendarModel::dayName(tally));
    // A day to come cannot be written; writeDay() checks the same for callers other than this
    // button.
    m_write->setEnabled(!future);
    QList<Entry> earlier;
    try {
        earlier = m_store.onThisDay(m_day);
    } catch (const std::exception&) {
        // The diary cannot be read now: the month already says so.
    }
    // Set on failure too: the empty list then hides the card instead of leaving another day's
    // entries in it.
    m_earlier->setEntries(earlier, m_day);
    m_earlier->setVisible(!earlier.isEmpty());
    // Done anew for each day, after the entries are set, and only when there is a first line to
    // link to.
    if (!earlier.isEmpty()) QWidget::setTabOrder(m_write, m_earlier->lines().first());
}

// Opens what the day holds: a single entry directly, several as the day's list, none as a new
// entry, unless the day is still to come, when nothing opens.
void CalendarPage::choose(QDate day)
{
    // The calendar moves first, so the day is the current one even if nothing can be opened.
    if (day != m_day) setDay(day);
    Navigator* navigator = this->navigator();
    if (!navigator) return;
    QStringList ids;
    try {
        ids = m_store.entryIdsOn(day);
    } catch (const std::exception&) {
        return;
    }
    if (ids.size() == 1) {
        const auto entry = m_store.entryById(ids.first());
        // The id came from an earlier call, so the entry may not be found; the choice then ends
        // here.
        if (!entry) return;
        navigator->openItem(TimelineItem::of(*entry), false);
        // The keyboard follows the day it chose into its page.
        if (DiaryPage* page = navigator->openPage(); page && page != this)
            page->setFocus(Qt::OtherFocusReason);
    } else if (ids.size() > 1) {
        navigator->showDay(day);
    } else if (day <= today()) {
        writeDay(day);
    }
}

void CalendarPage::writeDay(QDate day)
{
    // Reached from the button with the page's day and from choose() with the chosen one.
    Navigator* navigator = this->navigator();
    if (!navigator || day > today()) return;
    openNewEntry(*navigator, m_store, day.toString(Qt::ISODate));
}

void CalendarPage::_exit()
{
    leave();
}

void CalendarPage::showEvent(QShowEvent* event)
{
    // The base class handles the event first; the reload then runs only if a change came while the
    // page was hidden.
    DiaryPage::showEvent(event);
    if (m_reloadWhenShown) reload();
}

} // namespace velloria
