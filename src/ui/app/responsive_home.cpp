/*
 * Builds one of two layouts for the width it is given and swaps them when the width crosses the
 * limit, carrying over the open page, the timeline's search and the keyboard focus. Widths come
 * from the home's own resizes and, through an event filter, from those of the page stack around
 * it; both end in choose(). That method sets m_current and m_book together, and the casts
 * elsewhere rely on it: with m_book true m_current is a BookShell, with false a TimelinePage.
 * Requests to open a page go to the book, or else through pushPage() to the stack.
 */
#include "ui/app/responsive_home.h"

#include "core/store/store.h"
#include "ui/app/book_shell.h"
#include "ui/pages/calendar_page.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/summary_page.h"
#include "ui/pages/timeline_page.h"
#include "ui/pages/writing_record_page.h"
#include "ui/widgets/controls.h"

#include <QApplication>
#include <QFocusEvent>
#include <QResizeEvent>
#include <QVBoxLayout>

namespace velloria {

// The store is held by reference and must outlive the home. The recorder factory is kept because
// every book and entry page made later is given it again.
ResponsiveHome::ResponsiveHome(DiaryStore& store, VoiceButton::RecorderFactory makeRecorder,
                               PrivacyControls* privacy, QWidget* parent)
    : QWidget(parent), m_store(store), m_makeRecorder(std::move(makeRecorder)), m_privacy(privacy)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout is chosen when the width is known, at the first resize before the first
    // paint: building one only to throw it away would slow every start.
}

bool ResponsiveHome::event(QEvent* event)
{
    // A new parent can mean another page stack above the home, or none. The filter leaves the old
    // stack first, so that its resizes no longer choose the layout here.
    if (event->type() == QEvent::ParentChange) {
        if (m_watched) m_watched->removeEventFilter(this);
        m_watched = stack();
        if (m_watched) m_watched->installEventFilter(this);
    }
    return QWidget::event(event);
}

bool ResponsiveHome::eventFilter(QObject* watched, QEvent* event)
{
    // Waits for a first layout, which resizeEvent() brings. One change of the window may reach
    // choose() from here and from resizeEvent(); the second call finds the layout already right
    // and returns.
    if (watched == m_watched && event->type() == QEvent::Resize && m_current)
        choose(static_cast<QResizeEvent*>(event)->size().width());
    return QWidget::eventFilter(watched, event);
}

void ResponsiveHome::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    choose(event->size().width());
}

PageStack* ResponsiveHome::stack() const
{
    // The stack need not be the direct parent: the nearest one among the ancestors is taken.
    for (QWidget* w = parentWidget(); w; w = w->parentWidget())
        if (auto* s = qobject_cast<PageStack*>(w)) return s;
    return nullptr;
}

TimelinePage* ResponsiveHome::timeline() const
{
    if (!m_current) return nullptr;
    return m_book ? static_cast<BookShell*>(m_current.data())->timeline()
                  : static_cast<TimelinePage*>(m_current.data());
}

void ResponsiveHome::openItem(const TimelineItem& item, bool isNew)
{
    if (m_book) {
        static_cast<BookShell*>(m_current.data())->openItem(item, isNew);
    } else if (const Summary* s = item.summary()) {
        // An item that is neither a summary nor an entry opens nothing. isNew matters to entries
        // alone.
        pushPage(new SummaryPage(m_store, s->periodType, s->periodKey, false));
    } else if (const Entry* e = item.entry()) {
        pushPage(new EntryPage(m_store, *e, isNew, false, m_makeRecorder));
    }
}

void ResponsiveHome::openSettings()
{
    if (m_book)
        static_cast<BookShell*>(m_current.data())->openSettings();
    else
        pushPage(new SettingsPage(m_store, false, m_privacy));
}

void ResponsiveHome::openCalendar(QDate day)
{
    if (m_book) {
        static_cast<BookShell*>(m_current.data())->openCalendar(day);
        return;
    }
    // A calendar already on top is moved to the day instead of being covered by a second one.
    // openPage() sees the top page only.
    if (auto* open = qobject_cast<CalendarPage*>(openPage())) {
        open->setDay(day);
        open->setFocus(Qt::OtherFocusReason);
        return;
    }
    auto* calendar = new CalendarPage(m_store, day, false);
    pushPage(calendar);
    calendar->setFocus(Qt::OtherFocusReason);
}

void ResponsiveHome::openWritingRecord()
{
    if (m_book) {
        static_cast<BookShell*>(m_current.data())->openWritingRecord();
        return;
    }
    if (auto* open = qobject_cast<WritingRecordPage*>(openPage())) {
        open->setFocus(Qt::OtherFocusReason);
        return;
    }
    auto* record = new WritingRecordPage(m_store, false);
    pushPage(record);
    record->setFocus(Qt::OtherFocusReason);
}

void ResponsiveHome::showDay(QDate day)
{
    if (m_book) {
        static_cast<BookShell*>(m_current.data())->showDay(day);
        return;
    }
    // The pages over the narrow timeline close, down to it.
    if (PageStack* pages = stack())
        while (pages->canPop() && pages->currentWidget() != this && pages->count() > 1 &&
               qobject_cast<DiaryPage*>(pages->currentWidget()))
            pages->pop();
    // Before the first layout there is no timeline, and the day is dropped.
    if (TimelinePage* list = timeline()) list->showDay(day);
}

void ResponsiveHome::closePage(DiaryPage* page)
{
    PageStack* pages = stack();
    // Pops only when `page` itself is on top, so a late or repeated request cannot close another
    // page.
    if (pages && pages->canPop() && pages->currentWidget() == page) pages->pop();
}

DiaryPage* ResponsiveHome::openPage() const
{
    if (!m_current) return nullptr;
    if (m_book) return static_cast<BookShell*>(m_current.data())->openPage();
    PageStack* pages = stack();
    if (!pages || !pages->canPop()) return nullptr;
    return qobject_cast<DiaryPage*>(pages->currentWidget());
}

// Hands `page`, which comes without a parent, to the stack. The navigator is set before the push,
// so the page has it by the time it is shown.
void ResponsiveHome::pushPage(DiaryPage* page)
{
    PageStack* pages = stack();
    if (!pages) { // shown without a stack (a test of the home alone): nowhere to open it
        // Deleted later, not at once: openCalendar(), openWritingRecord() and choose() still set
        // the focus on the page after this returns.
        page->deleteLater();
        return;
    }
    page->setNavigator(this);
    pages->push(page);
}

void ResponsiveHome::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    if (TimelinePage* list = timeline()) list->takeFocus();
}

// The order matters: the open page is taken out before the old layout is deleted, the search is
// read while m_book still describes that layout, and only then is the new one built. At a width of
// 899 the timeline stands alone, at 900 the book is built; going from 950 to 1000 returns at the
// first check.
void ResponsiveHome::choose(int width)
{
    const bool book = width >= kBookWidth;
    if (m_current && book == m_book) return;
    const bool first = !m_current;

    // The open page leaves the layout that goes, with the keyboard focus it had.
    QPointer<QWidget> focused = QApplication::focusWidget();
    DiaryPage* moving = nullptr;
    PageStack* pages = stack();
    if (m_current && m_book) {
        moving = static_cast<BookShell*>(m_current.data())->takeRightPage();
    } else if (m_current && pages && pages->count() > 1) {
        moving = qobject_cast<DiaryPage*>(pages->widget(pages->count() - 1));
        if (moving) pages->take(moving);
    }
    // Focus elsewhere than inside the moving page is forgotten, since its widget may go with the
    // old layout.
    if (moving && !moving->isAncestorOf(focused)) focused = nullptr;

    TimelinePage::SearchState search;
    if (m_current) search = timeline()->searchState();
    if (m_current) {
        layout()->removeWidget(m_current);
        m_current->hide();
        m_current->deleteLater();
    }
    m_book = book;
    if (book)
        m_current = new BookShell(m_store, m_makeRecorder, m_privacy, this);
    else
        m_current = new TimelinePage(m_store, false, this);
    if (!book) static_cast<TimelinePage*>(m_current.data())->setNavigator(this);
    layout()->addWidget(m_current);
    m_current->show();
    timeline()->restoreSearch(search); // a search under way stays open across the width rule

    if (first) {
        // Only the first layout asks the drafts for the page left open; a later change of width
        // has the live page in `moving`. reopen() may give null, and then the list gets the
        // keyboard as if nothing had been open.
        if (const auto left = m_store.drafts().openPage(m_store.account())) moving = reopen(*left);
    }
    if (!moving) {
        // Signed in, or started, or the other layout: the keyboard goes to the diary's list.
        timeline()->takeFocus();
        return;
    }
    if (book) {
        static_cast<BookShell*>(m_current.data())->adoptPage(moving);
    } else {
        // The same false that pages made for the narrow stack are constructed with; a page coming
        // out of the book has to be told.
        moving->place(false);
        pushPage(moving);
    }
    // Focus that was on the layout that went goes to the list in the book, to the page over
    // the narrow timeline.
    if (focused)
        focused->setFocus();
    else if (book)
        timeline()->takeFocus();
    else
        moving->setFocus();
}

DiaryPage* ResponsiveHome::reopen(const OpenPage& page)
{
    switch (page.kind) {
    case OpenPage::Kind::Settings:
        return new SettingsPage(m_store, false, m_privacy);
    case OpenPage::Kind::Calendar:
        return new CalendarPage(m_store, QDate::fromString(page.day, Qt::ISODate), false);
    case OpenPage::Kind::WritingRecord:
        return new WritingRecordPage(m_store, false);
    case OpenPage::Kind::Summary:
        return new SummaryPage(m_store, page.periodType, page.periodKey, false);
    case OpenPage::Kind::Entry:
        break;
    }
    // Only an entry gets here; the other kinds have returned a page made from what was noted about
    // them.
    std::optional<Entry> entry;
    try {
        entry = m_store.entryById(page.entryId);
    } catch (const std::exception&) {
        return nullptr; // the diary cannot be read: nothing to open
    }
    if (!entry && page.unsaved) { // begun and never saved: its draft holds all there is
        entry = Entry::empty(page.entryDate);
        // The empty entry takes the noted id and creation time, so that it is still the entry that
        // was begun and not another one.
        entry->id = page.entryId;
        entry->createdAt = page.createdAt;
    }
    if (!entry) return nullptr; // deleted meanwhile
    return new EntryPage(m_store, *entry, page.isNew, false, m_makeRecorder, nullptr,
                         EntryPage::DraftUse::Restore);
}

} // namespace velloria
