#include "ui/app/idle_timer.h"

#include <QCoreApplication>
#include <QEvent>

namespace velloria {

namespace {

bool isInput(QEvent::Type type)
{
    switch (type) {
    case QEvent::KeyPress:
    case QEvent::InputMethod: // text from an input method, which may send no key at all
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick:
    case QEvent::MouseMove:
    case QEvent::Wheel:
    case QEvent::TouchBegin:
    case QEvent::TouchUpdate:
    case QEvent::TabletPress:
    case QEvent::TabletMove:
    case QEvent::NativeGesture:
        return true;
    default:
        return false;
    }
}

} // namespace

// The timer is not restarted at each input (a pointer move sends many events): it wakes when the
// limit may have passed and sleeps again for what is left. Waking at least every hour keeps a
// limit of any length within QTimer's range.
IdleTimer::IdleTimer(QObject* parent)
    : IdleTimer(std::chrono::steady_clock::now, std::chrono::hours(1), parent)
{}

IdleTimer::IdleTimer(Clock clock, std::chrono::milliseconds longestWait, QObject* parent)
    : QObject(parent), m_clock(std::move(clock)), m_longestWait(longestWait)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &IdleTimer::check);
    if (QCoreApplication::instance()) QCoreApplication::instance()->installEventFilter(this);
    restart();
}

void IdleTimer::setLimit(std::optional<std::chrono::milliseconds> limit)
{
    // A limit of no time would lock the app again at every input: none is meant.
    m_limit = limit && limit->count() > 0 ? limit : std::nullopt;
    if (m_counting) restart();
}

void IdleTimer::restart()
{
    m_counting = true;
    m_told = false;
    m_lastInput = m_clock();
    check();
}

void IdleTimer::stop()
{
    m_counting = false;
    m_timer.stop();
}

bool IdleTimer::eventFilter(QObject*, QEvent* event)
{
    if (m_counting && isInput(event->type())) {
        m_lastInput = m_clock();
        if (m_told) restart();
    }
    return false;
}

void IdleTimer::check()
{
    if (!m_counting || !m_limit || m_told) {
        m_timer.stop();
        return;
    }
    const auto quiet =
        std::chrono::duration_cast<std::chrono::milliseconds>(m_clock() - m_lastInput);
    if (quiet >= *m_limit) {
        m_told = true;
        emit idle();
        return;
    }
    m_timer.start(std::min(*m_limit - quiet, m_longestWait));
}

} // namespace velloria
