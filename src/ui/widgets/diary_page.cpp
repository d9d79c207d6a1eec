/*
 * Gives pages over the timeline or in the book their shared behaviour: a way out, keyboard focus
 * and the record of which page is open. Focus landing on the page is passed on to a control found
 * by firstFocus(); when only the title bar can take it, contentReady() moves it on later.
 * remember() and leave() mark the start and end of a page's time as the open one.
 */
#include "ui/widgets/diary_page.h"

#include "core/store/store.h"
#include "ui/widgets/controls.h"

#include <QFocusEvent>
#include <QShortcut>
#include <QVBoxLayout>

namespace velloria {

namespace {

bool inTitleBar(const QWidget* widget, const QWidget* page)
{
    for (QWidget* up = widget->parentWidget(); up && up != page; up = up->parentWidget())
        if (qobject_cast<TitleBar*>(up)) return true;
    return false;
}

} // namespace

DiaryPage::DiaryPage(DiaryStore& store, bool embedded, QWidget* parent)
    : QWidget(parent), m_store(store), m_account(store.account()), m_embedded(embedded)
{}

TitleBar* DiaryPage::addTitleBar(QVBoxLayout* column, const QString& title)
{
    auto* bar = new TitleBar(title, this);
    bar->showBack(true);
    connect(bar, &TitleBar::back, this, [this] { _exit(); });
    column->addWidget(bar);
    auto* escape = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    escape->setContext(Qt::WidgetWithChildrenShortcut);
    connect(escape, &QShortcut::activated, this, [this] { _exit(); });
    return bar;
}

void DiaryPage::place(bool embedded)
{
    m_embedded = embedded;
    placed();
}

QWidget* DiaryPage::firstFocus() const
{
    QWidget* first = nullptr;
    // The focus chain is a ring through the whole window, so the walk skips widgets outside the
    // page and ends on coming back to it.
    for (QWidget* w = nextInFocusChain(); w && w != this; w = w->nextInFocusChain()) {
        if (!isAncestorOf(w) || !w->isVisibleTo(this) || !w->isEnabled() ||
            !(w->focusPolicy() & Qt::TabFocus))
            continue;
        if (!inTitleBar(w, this)) return w;
        if (!first) first = w;
    }
    return first;
}

void DiaryPage::focusInEvent(QFocusEvent* event)
{
    QWidget::focusInEvent(event);
    QWidget* target = firstFocus();
    if (!target) return;
    target->setFocus(event->reason());
    m_waitingFocus = inTitleBar(target, this) ? target : nullptr;
}

void DiaryPage::contentReady()
{
    // Emptied at once, so a second call moves nothing until the page is focused again; focus the
    // user has moved elsewhere stays there.
    QWidget* waiting = std::exchange(m_waitingFocus, nullptr);
    if (!waiting || !waiting->hasFocus()) return;
    if (QWidget* target = firstFocus(); target && target != waiting)
        target->setFocus(Qt::OtherFocusReason);
}

void DiaryPage::remember()
{
    m_store.drafts().setOpenPage(m_account, openPage());
}

void DiaryPage::leave()
{
    DraftStore& drafts = m_store.drafts();
    // Another page may have been recorded since; its record is kept.
    if (drafts.openPage(m_account) == openPage()) drafts.setOpenPage(m_account, std::nullopt);
    if (Navigator* navigator = m_navigator.get()) navigator->closePage(this);
}

} // namespace velloria
