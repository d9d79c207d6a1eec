#pragma once

#include "platform/lock_triggers.h"

namespace velloria {

// The lock triggers of macOS: the screen locking (the distributed notification
// com.apple.screenIsLocked), the machine about to sleep (NSWorkspaceWillSleepNotification) and
// the app leaving the front or being hidden, so the Dock and Mission Control show no diary.
// Each is told on the main thread, and sleep waits until the receivers have returned.
class MacLockTriggers : public LockTriggers {
    Q_OBJECT
public:
    explicit MacLockTriggers(QObject* parent = nullptr);
    ~MacLockTriggers() override;

private:
    // The notification centres' observers, retained (Objective-C objects).
    const void* m_screenObserver = nullptr;
    const void* m_sleepObserver = nullptr;
    bool m_active = false;
};

} // namespace velloria
