/*
 * A list view that turns mouse and wheel input past its top into a pull, and clicks or keys into
 * opened rows. A drag and a wheel gesture each gather their own distance, report it through
 * pulled() and end in endPull(), which asks for a refresh if the threshold was reached. A wheel
 * gesture has no release to end it, so a timer restarted by each event decides when it is over.
 */
#include "ui/pages/timeline_list.h"

#include "ui/theme.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QScrollBar>
#include <QWheelEvent>

namespace velloria {

TimelineList::TimelineList(QWidget* parent) : QListView(parent)
{
    setUniformItemSizes(true); // every card is as tall as the others: layout costs nothing
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(NoSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    // A slim scroll bar in the paper's colours.
    sheet::set(this, [] {
        return QStringLiteral("QListView { background: transparent; }") +
               sheet::slimScrollBar(10, 2, 32);
    });
    verticalScrollBar()->setSingleStep(24);
    m_overscrollEnd.setSingleShot(true);
    m_overscrollEnd.setInterval(250);
    connect(&m_overscrollEnd, &QTimer::timeout, this, [this] {
        // The scroll gesture is over: a pull that fell short goes back.
        m_overscrollSpent = false;
        if (m_overscroll > 0) endPull(false);
    });
}

bool TimelineList::atTop() const
{
    return verticalScrollBar()->value() <= verticalScrollBar()->minimum();
}

// Everything is back at zero before the signals go out, and pulled(0) comes before the refresh
// request.
void TimelineList::endPull(bool refresh)
{
    m_pulling = false;
    m_pull = 0;
    m_overscroll = 0;
    emit pulled(0);
    if (refresh) emit refreshRequested();
}

void TimelineList::mousePressEvent(QMouseEvent* event)
{
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    m_pressPos = event->position().toPoint();
    m_pressRow = indexAt(m_pressPos).row();
    m_moved = false;
    m_pulling = false;
}

// Moves with the left button held are kept from the base class. A pull starts after more than 6 px
// of movement, downwards and at the top; once begun it lasts until release, shrinking to 0 if the
// pointer goes back up.
void TimelineList::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QListView::mouseMoveEvent(event); // hover
        return;
    }
    const QPoint delta = event->position().toPoint() - m_pressPos;
    if (!m_moved && delta.manhattanLength() > 6) m_moved = true;
    if (!m_pulling && m_moved && delta.y() > 0 && atTop()) m_pulling = true;
    if (m_pulling) {
        m_pull = std::max(0, delta.y());
        emit pulled(m_pull);
    }
}

void TimelineList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    if (m_pulling) {
        endPull(m_pull >= kPullThreshold);
        return;
    }
    const int row = indexAt(event->position().toPoint()).row();
    // A click opens a row only if it was pressed and released on that same row without a drag
    // between.
    if (!m_moved && row >= 0 && row == m_pressRow) emit opened(row);
}

void TimelineList::wheelEvent(QWheelEvent* event)
{
    // A touchpad reports pixels; a wheel reports notches of 120, each worth about 40 pixels.
    const int dy =
        !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 3;
    if (dy > 0 && atTop()) {
        event->accept();
        // Restarted even when the gesture is spent, so leftover momentum cannot refresh twice:
        // only 250 ms without such an event clears the flag. Two wheel notches give 80 px, past
        // the threshold of 72.
        m_overscrollEnd.start();
        if (m_overscrollSpent) return; // the rest of a gesture that has refreshed already
        m_overscroll += dy;
        if (m_overscroll >= kPullThreshold) {
            m_overscrollSpent = true;
            endPull(true);
        } else {
            emit pulled(m_overscroll);
        }
        return;
    }
    // Any other scrolling drops an unfinished pull before the list moves.
    if (m_overscroll > 0) endPull(false);
    QListView::wheelEvent(event);
}

void TimelineList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (currentIndex().isValid()) {
            emit opened(currentIndex().row());
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

} // namespace velloria
