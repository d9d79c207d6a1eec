#pragma once

#include "platform/lock_triggers.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QStringList>
#include <QVariantMap>

class QDBusPendingCallWatcher;

namespace velloria {

// The lock triggers of a Linux desktop, over D-Bus. On the system bus, logind: this process's
// login session locking (its `Lock` signal, its `LockedHint` turning true) and the machine
// preparing to sleep (`PrepareForSleep`), for which it holds a delay lock so the diary is locked
// before the machine sleeps. On the session bus, the screen savers of freedesktop desktops and of
// GNOME turning active. Every call is asynchronous: a slow or missing service never blocks.
class DBusLockTriggers : public LockTriggers {
    Q_OBJECT
public:
    // The buses are given so that tests can serve both from a private bus.
    DBusLockTriggers(QDBusConnection session, QDBusConnection system, QObject* parent = nullptr);

    // The object path of the login session watched, once logind has named it.
    QString session() const { return m_session; }
    // Whether a delay lock on sleep is held now.
    bool holdsSleepDelay() const { return m_sleepDelay.isValid(); }

    static inline const QString kLogin = QStringLiteral("org.freedesktop.login1");
    static inline const QString kLoginPath = QStringLiteral("/org/freedesktop/login1");
    static inline const QString kLoginManager = QStringLiteral("org.freedesktop.login1.Manager");
    static inline const QString kLoginSession = QStringLiteral("org.freedesktop.login1.Session");

signals:
    // logind named this process's session, or could not (an empty path).
    void sessionResolved(QString path);

private slots:
    void onScreenSaverActive(bool active);
    void onSessionLock();
    void onSessionPropertiesChanged(QString interface, QVariantMap changed,
                                    QStringList invalidated);
    void onPrepareForSleep(bool sleeping);

private:
    // Asks logind for the session, by this process's ID first, then by the session ID the
    // environment names, then for the user's display session ("auto").
    void findSession(int step);
    void watchSession(const QString& path);
    void takeSleepDelay();

    QDBusConnection m_sessionBus;
    QDBusConnection m_systemBus;
    QString m_session;
    QDBusUnixFileDescriptor m_sleepDelay;
    bool m_delayAsked = false;
};

} // namespace velloria
