#include "ui/app/responsive_home.h"

#include "ui/pages/timeline_page.h"
#include "ui/widgets/book_shell.h"

#include <QResizeEvent>
#include <QVBoxLayout>

namespace velloria {

ResponsiveHome::ResponsiveHome(DiaryStore& store, VoiceButton::RecorderFactory makeRecorder,
                               QWidget* parent)
    : QWidget(parent), m_store(store), m_makeRecorder(std::move(makeRecorder))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The layout is chosen when the width is known, at the first resize before the first
    // paint: building one only to throw it away would slow every start.
}

void ResponsiveHome::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    choose(event->size().width());
}

void ResponsiveHome::choose(int width)
{
    const bool book = width >= kBookWidth;
    if (m_current && book == m_book) return;
    if (m_current) {
        layout()->removeWidget(m_current);
        m_current->hide();
        m_current->deleteLater();
    }
    m_book = book;
    if (book)
        m_current = new BookShell(m_store, m_makeRecorder, this);
    else
        m_current = new TimelinePage(m_store, false, {}, {}, this);
    layout()->addWidget(m_current);
    m_current->show();
}

} // namespace velloria
