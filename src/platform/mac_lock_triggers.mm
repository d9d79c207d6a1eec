#include "platform/mac_lock_triggers.h"

#include <QGuiApplication>

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>

// Built with automatic reference counting (see CMakeLists.txt): the observers are kept as
// retained pointers across the C++ header and given back on destruction.

namespace velloria {

MacLockTriggers::MacLockTriggers(QObject* parent) : LockTriggers(parent)
{
    NSOperationQueue* mainQueue = [NSOperationQueue mainQueue];

    // Sent by the login window as the screen locks: by the menu, the hot corner, the lid or
    // the screen saver asking for the password.
    NSNotificationCenter* distributed = [NSDistributedNotificationCenter defaultCenter];
    id screenObserver = [distributed addObserverForName:@"com.apple.screenIsLocked"
                                                 object:nil
                                                  queue:mainQueue
                                             usingBlock:^(NSNotification*) {
                                               emit lockWanted(Reason::ScreenLocked);
                                             }];
    m_screenObserver = (__bridge_retained const void*)screenObserver;

    // The system waits for the observers of this notification before it sleeps.
    NSNotificationCenter* workspace = [[NSWorkspace sharedWorkspace] notificationCenter];
    id sleepObserver = [workspace addObserverForName:NSWorkspaceWillSleepNotification
                                              object:nil
                                               queue:mainQueue
                                          usingBlock:^(NSNotification*) {
                                            emit lockWanted(Reason::SystemSleeping);
                                          }];
    m_sleepObserver = (__bridge_retained const void*)sleepObserver;

    // Another app came to the front, or this one was hidden: the window's picture in the Dock
    // and in Mission Control is taken from what it shows next.
    if (qGuiApp) {
        m_active = QGuiApplication::applicationState() == Qt::ApplicationActive;
        connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
                [this](Qt::ApplicationState state) {
                    const bool active = state == Qt::ApplicationActive;
                    if (m_active && !active) emit lockWanted(Reason::AppHidden);
                    m_active = active;
                });
    }
}

MacLockTriggers::~MacLockTriggers()
{
    id screenObserver = (__bridge_transfer id)m_screenObserver;
    [[NSDistributedNotificationCenter defaultCenter] removeObserver:screenObserver];
    id sleepObserver = (__bridge_transfer id)m_sleepObserver;
    [[[NSWorkspace sharedWorkspace] notificationCenter] removeObserver:sleepObserver];
}

} // namespace velloria
