#pragma once

#include <QObject>

namespace velloria {

// What the operating system tells the app that should lock the diary: the session's screen
// locks, the machine is about to sleep, the app leaves the screen. A source may report one event
// more than once (on Linux the login manager and the screen saver both see a screen lock), so
// locking an app that is locked already must do nothing. This base never reports anything: it
// stands in where the platform has no sources.
class LockTriggers : public QObject {
    Q_OBJECT
public:
    enum class Reason {
        ScreenLocked,   // the session's screen locked or its screen saver started
        SystemSleeping, // the machine is about to sleep
        AppHidden,      // the app went to the background or was hidden (macOS)
    };
    Q_ENUM(Reason)

    using QObject::QObject;
    Q_DISABLE_COPY_MOVE(LockTriggers)

signals:
    // Sent from the event loop of the thread the triggers live in. For SystemSleeping the
    // machine waits, where it can, until the receivers have returned: lock at once, inside the
    // slot.
    void lockWanted(velloria::LockTriggers::Reason reason);
};

} // namespace velloria
