/*
 * Shows the diary one month at a time and turns a chosen day into a page to read or write. The
 * grid only reports what the user asks for: keys become moveTo or chosen, and the page answers by
 * changing m_day, from which the month, the current cell, the note, the write button and the
 * earlier years' card are derived. A move within the month shifts the current cell, while a move
 * to another month reloads the tallies and summary ends from the store into the model. Store
 * changes go through the same reload, put off while the page is hidden. Widgets must exist before
 * the first reload, and the model must hold the month before the day's note is read from it.
 */
#include "ui/pages/calendar_page.h"

#include "core/store/store.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/on_this_day_card.h"
#include "ui/pages/timeline_row.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QShortcut>
#include <QStyledItemDelegate>
#include <QVBoxLayout>

namespace velloria {

namespace {

// Built on todayStr(), which also dates an entry opened without a date, so both agree on which day
// it is.
QDate today()
{
    return QDate::fromString(todayStr(), Qt::ISODate);
}

// A day of the month: its number on a disc of ink as dark as the day's writing, a ring around
// today, a short rule under the days a summary ends on, the focus ring around the keyboard's day.
class DayDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* p, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        const QDate day = index.data(CalendarModel::DayRole).toDate();
        // Cells without a day stay blank. Leaving before save() keeps the painter's save and
        // restore paired.
        if (!day.isValid()) return;
        p->save();
        p->setRenderHint(QPainter::Antialiasing);
        const QRectF cell = QRectF(option.rect).adjusted(2, 2, -2, -2);
        // The smaller side decides, so the disc stays round in a stretched cell: an item of 60 by
        // 40 leaves a cell of 56 by 36 and a disc 36 wide. Large cells stop at 44.
        const double d = std::min({cell.width(), cell.height(), 44.0});
        const QRectF disc(cell.center().x() - d / 2, cell.center().y() - d / 2, d, d);

        const int ink = index.data(CalendarModel::InkRole).toInt();
        QColor number(roleColor(ColorRole::Ink));
        if (ink > 0) {
            // Ink on paper, from a wash to a full stroke.
            static constexpr double kAlpha[] = {0, 0.16, 0.34, 0.58, 0.86};
            QColor wash(roleColor(ColorRole::Accent));
            // The ink level is used directly as an index, so the model has to keep it between 0
            // and 4. Level 2, for instance, paints the accent at 0.34.
            wash.setAlphaF(kAlpha[ink]);
            p->setPen(Qt::NoPen);
            p->setBrush(wash);
            p->drawEllipse(disc.adjusted(3, 3, -3, -3));
            // From level 3 the wash is at least 0.58 opaque, and the number switches to the
            // paper's colour to stay readable on it.
            if (ink >= 3) number = QColor(roleColor(ColorRole::Paper));
        } else if (day > today()) {
            number = QColor(roleColor(ColorRole::Muted));
        }
        if (index.data(CalendarModel::TodayRole).toBool()) {
            p->setPen(QPen(QColor(roleColor(ColorRole::Ink)), 1.5));
            p->setBrush(Qt::NoBrush);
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

        // The current cell stays current when focus goes elsewhere, so the widget's own focus is
        // checked too and the ring shows only while keys reach the grid.
        const bool focused =
            (option.state & QStyle::State_HasFocus) && option.widget && option.widget->hasFocus();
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

} // namespace

MonthView::MonthView(CalendarModel* model, QWidget* parent) : QTableView(parent), m_model(model)
{
    setModel(model);
    setItemDelegate(new DayDelegate(this));
    setShowGrid(false);
    setFrameShape(QFrame::NoFrame);
    // The keyboard's day is the current cell, ringed by the delegate: nothing is selected.
    setSelectionMode(QAbstractItemView::NoSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Tab has to leave the grid for the page's next control; otherwise it would walk from cell to
    // cell and the tab order set by the page would be held up here.
    setTabKeyNavigation(false);
    setCornerButtonEnabled(false);
    verticalHeader()->hide();
    horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setSectionsClickable(false);
    horizontalHeader()->setFont(paperTheme().font(TextStyle::LabelLarge));
    horizontalHeader()->setStyleSheet(
        QStringLiteral("QHeaderView::section { background: transparent; border: none; color: %1;"
                       " padding: 4px 0; }")
            .arg(sheet::name(roleColor(ColorRole::Muted))));
    // Rows share the height as columns share the width, so the weeks fit the viewport, which
    // matters because both scroll bars are off.
    verticalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setStyleSheet(QStringLiteral("QTableView { background: transparent; border: none; }"));
    setMinimumHeight(6 * 40 + 32);
    setAccessibleName(QStringLiteral("日历"));
    connect(this, &QAbstractItemView::clicked, this, [this](const QModelIndex& index) {
        const QDate day = index.data(CalendarModel::DayRole).toDate();
        if (day.isValid()) emit chosen(day);
    });
}

// Works out the day a key leads to and only asks for it through moveTo; the current cell changes
// when the page's setDay answers. Handling the arrows here, instead of in QTableView, lets them
// cross into another month.
void MonthView::keyPressEvent(QKeyEvent* event)
{
    const QDate day = currentIndex().data(CalendarModel::DayRole).toDate();
    if (!day.isValid()) {
        QTableView::keyPressEvent(event);
        return;
    }
    const MonthGrid& grid = m_model->grid();
    const QDate first = grid.first;
    const QDate last = first.addDays(grid.days - 1);
    QDate to;
    switch (event->key()) {
    case Qt::Key_Left:
        // Not held to the month: Left on 1 May asks for 30 April, and the page then loads April.
        to = day.addDays(-1);
        break;
    case Qt::Key_Right:
        to = day.addDays(1);
        break;
    case Qt::Key_Up:
        to = day.addDays(-7);
        break;
    case Qt::Key_Down:
        to = day.addDays(7);
        break;
    case Qt::Key_Home:
        // Qt counts Monday as 1 and Sunday as 7, so this goes back to Monday but not past the
        // month's first day. On Wednesday the 2nd it steps back 2 days to the previous month's
        // last day, and max brings it to the 1st.
        to = std::max(first, day.addDays(1 - day.dayOfWeek()));
        break;
    case Qt::Key_End:
        // Forward to Sunday, held to the month's last day: Thursday the 30th of a 30-day month
        // would land on the 3rd, and min keeps the 30th.
        to = std::min(last, day.addDays(7 - day.dayOfWeek()));
        break;
    case Qt::Key_PageUp:
        // addMonths shortens the day where the month is shorter: 31 May becomes 30 April, and
        // PageDown from there gives 30 May, not the 31st.
        to = day.addMonths(-1);
        break;
    case Qt::Key_PageDown:
        to = day.addMonths(1);
        break;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit chosen(day);
        return;
    default:
        QTableView::keyPressEvent(event);
        return;
    }
    if (to.isValid()) emit moveTo(to);
}

CalendarPage::CalendarPage(DiaryStore& store, QDate day, bool embedded, QWidget* parent)
    : DiaryPage(store, embedded, parent), m_day(day.isValid() ? day : today())
{
    setAutoFillBackground(true);
    QPalette paper = palette();
    paper.setColor(QPalette::Window, QColor(roleColor(ColorRole::Paper)));
    setPalette(paper);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    auto* title = new TitleBar(kTitle, this);
    title->showBack(true);
    connect(title, &TitleBar::back, this, [this] { _exit(); });
    page->addWidget(title);

    auto* body = new QVBoxLayout;
    body->setContentsMargins(24, 12, 24, 24);
    body->setSpacing(12);
    page->addLayout(body, 1);
    // Creates m_previous, m_next and m_monthTitle, which the tab order and reload() below use.
    body->addWidget(buildMonthBar());
    m_model = new CalendarModel(this);
    m_view = new MonthView(m_model, this);
    body->addWidget(m_view, 1);
    m_note = new QLabel(this);
    m_note->setFont(paperTheme().font(TextStyle::BodyLarge));
    m_note->setStyleSheet(sheet::text(ColorRole::Muted));
    m_note->setAlignment(Qt::AlignCenter);
    m_note->setWordWrap(true);
    body->addWidget(m_note);
    m_write = new Button(kWriteDay, ButtonKind::Outlined, this);
    // Reads m_day at the click, so the button follows the day the keyboard is on.
    connect(m_write, &QPushButton::clicked, this, [this] { writeDay(m_day); });
    body->addWidget(m_write, 0, Qt::AlignHCenter);
    m_earlier = new OnThisDayCard(this, false);
    m_earlier->hide();
    connect(m_earlier, &OnThisDayCard::entryChosen, this, [this](const Entry& entry) {
        if (Navigator* navigator = this->navigator())
            navigator->openItem(TimelineItem::of(entry), false);
    });
    body->addWidget(m_earlier);

    connect(m_view, &MonthView::moveTo, this, &CalendarPage::setDay);
    connect(m_view, &MonthView::chosen, this, &CalendarPage::choose);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    // Escape closes the calendar only while focus is on the page or inside it, which leaves the
    // key to other pages shown in the same window.
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { _exit(); });

    // A save, a deletion or a pull marks its day at once.
    const auto changed = [this] {
        // While hidden, any number of changes only raise the flag, and showEvent() makes up for
        // them with a single reload.
        if (isVisible())
            reload();
        else
            m_reloadWhenShown = true;
    };
    connect(&m_store, &DiaryStore::entryChanged, this, changed);
    connect(&m_store, &DiaryStore::diaryChanged, this, changed);
    connect(&m_store, &DiaryStore::summariesChanged, this, changed);

    setTabOrder(title->backButton(), m_previous);
    setTabOrder(m_previous, m_next);
    setTabOrder(m_next, m_view);
    setTabOrder(m_view, m_write);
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
    row->addWidget(m_previous);
    row->addWidget(m_monthTitle, 1);
    row->addWidget(m_next);
    connect(m_previous, &QToolButton::clicked, this, [this] { setDay(m_day.addMonths(-1)); });
    connect(m_next, &QToolButton::clicked, this, [this] { setDay(m_day.addMonths(1)); });
    return bar;
}

OpenPage CalendarPage::openPage() const
{
    OpenPage page;
    page.kind = OpenPage::Kind::Calendar;
    page.day = m_day.toString(Qt::ISODate);
    return page;
}

QWidget* CalendarPage::firstFocus() const
{
    return m_view;
}

// The one way m_day changes after construction, used by the keys, the month buttons and choose().
// An invalid date is ignored and the shown day stays.
void CalendarPage::setDay(QDate day)
{
    if (!day.isValid()) return;
    // The year counts as well: March of one year and March of the next need different grids.
    const bool sameMonth = day.year() == m_day.year() && day.month() == m_day.month();
    m_day = day;
    if (sameMonth) {
        // The model already holds this month, so its tallies are not read again; only the current
        // cell and what is shown for the day change.
        m_view->setCurrentIndex(m_model->indexOf(m_day));
        showDayNote();
        return;
    }
    reload();
    // The month is what the next start opens again: kept as it turns, not at every key.
    remember();
}

void CalendarPage::reload()
{
    m_reloadWhenShown = false;
    const MonthGrid grid = MonthGrid::of(m_day.year(), m_day.month());
    QList<DayTally> days;
    try {
        days = m_store.daysWritten(grid.first, grid.first.addDays(grid.days - 1));
    } catch (const std::exception&) {
        // The diary cannot be read now: the month shows no marks, and says so below.
        m_note->setText(QStringLiteral("读取日记失败"));
    }
    QSet<QDate> ends;
    for (const Summary& s : m_store.summaries()) {
        const QDate end = QDate::fromString(s.endDate, Qt::ISODate);
        // The upper bound is exclusive: for April, 30 days from the 1st give 1 May, which is left
        // out. Summaries ending on the same day fall together in the set and leave one mark.
        if (end.isValid() && end >= grid.first && end < grid.first.addDays(grid.days))
            ends.insert(end);
    }
    // Noted before the model takes the new month and given back afterwards, so turning the month
    // by key leaves the keyboard in the grid.
    const bool hadFocus = m_view->hasFocus();
    m_model->setMonth(grid, days, ends, today());
    m_monthTitle->setText(
        QStringLiteral("%1年%2月").arg(grid.first.year()).arg(grid.first.month()));
    m_monthTitle->setAccessibleName(m_monthTitle->text());
    // Only after setMonth(), since the index has to belong to the month now in the model.
    m_view->setCurrentIndex(m_model->indexOf(m_day));
    if (hadFocus) m_view->setFocus();
    showDayNote();
}

void CalendarPage::showDayNote()
{
    // Comes from the model, not the store, so the model must already hold the month of m_day.
    const DayTally tally = m_model->tallyOf(m_day);
    const bool future = m_day > today();
    // An empty diary takes precedence over a future day. The tally is checked too, so a day that
    // has entries is never described as part of an empty diary.
    if (m_store.entries().isEmpty() && tally.entries == 0)
        m_note->setText(kEmptyDiary);
    else if (future && tally.entries == 0)
        m_note->setText(CalendarModel::dayName(tally) + QStringLiteral(" · ") + kFuture);
    else
        m_note->setText(CalendarModel::dayName(tally));
    // Stays enabled on a day that already has entries, which lets a further one be written for it.
    m_write->setEnabled(!future);
    QList<Entry> earlier;
    try {
        earlier = m_store.onThisDay(m_day);
    } catch (const std::exception&) {
        // The diary cannot be read now: the month already says so.
    }
    m_earlier->setEntries(earlier, m_day);
    m_earlier->setVisible(!earlier.isEmpty());
    // Needs the entries set just above; the check matters because first() may not be called on an
    // empty list.
    if (!earlier.isEmpty()) QWidget::setTabOrder(m_write, m_earlier->lines().first());
}

void CalendarPage::choose(QDate day)
{
    // Selects the day first, so the calendar stands on it even when nothing can be opened below. A
    // click needs this, as it reaches the page without a moveTo.
    if (day != m_day) setDay(day);
    Navigator* navigator = this->navigator();
    if (!navigator) return;
    QStringList ids;
    try {
        ids = m_store.entryIdsOn(day);
    } catch (const std::exception&) {
        // Stops here because an unread day has no ids and would otherwise pass for an empty one,
        // beginning a new entry on a day that may already hold some.
        return;
    }
    if (ids.size() == 1) {
        const auto entry = m_store.entryById(ids.first());
        if (!entry) return;
        navigator->openItem(TimelineItem::of(*entry), false);
        // The keyboard follows the day it chose into its page.
        if (DiaryPage* page = navigator->openPage(); page && page != this)
            page->setFocus(Qt::OtherFocusReason);
    } else if (ids.size() > 1) {
        navigator->showDay(day);
    } else if (day <= today()) {
        // No entries: today or a past day gets a new one, while a future day is just selected.
        writeDay(day);
    }
}

// Checks the date itself, since it is public and can be called without the button or choose().
// openNewEntry() first keeps the typing of an entry page that is open, then resumes a new entry's
// draft for this date if the store has one.
void CalendarPage::writeDay(QDate day)
{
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
    DiaryPage::showEvent(event);
    // Catches up on changes that came while hidden; reload() lowers the flag, so showing the page
    // again without new changes reads nothing.
    if (m_reloadWhenShown) reload();
}

} // namespace velloria
