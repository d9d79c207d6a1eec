#include "platform/dbus_lock_triggers.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velloria {

namespace {

struct ScreenSaver {
    const char* service;
    const char* path;
};

// The freedesktop name serves KDE, LXQt and others; GNOME Shell has its own.
constexpr ScreenSaver kScreenSavers[] = {
    {"org.freedesktop.ScreenSaver", "/org/freedesktop/ScreenSaver"},
    {"org.gnome.ScreenSaver", "/org/gnome/ScreenSaver"},
};

QDBusMessage loginCall(const QString& method)
{
    return QDBusMessage::createMethodCall(DBusLockTriggers::kLogin, DBusLockTriggers::kLoginPath,
                                          DBusLockTriggers::kLoginManager, method);
}

} // namespace

DBusLockTriggers::DBusLockTriggers(QDBusConnection session, QDBusConnection system, QObject* parent)
    : LockTriggers(parent), m_sessionBus(std::move(session)), m_systemBus(std::move(system))
{
    if (m_sessionBus.isConnected()) {
        // A screen saver that starts later is heard too: the bus tells who owns a name now.
        for (const ScreenSaver& s : kScreenSavers)
            m_sessionBus.connect(s.service, s.path, s.service, QStringLiteral("ActiveChanged"),
                                 this, SLOT(onScreenSaverActive(bool)));
    } else {
        qInfo("lock triggers: no session bus, screen savers unheard (%s)",
              qPrintable(m_sessionBus.lastError().message()));
    }

    if (m_systemBus.isConnected()) {
        m_systemBus.connect(kLogin, kLoginPath, kLoginManager, QStringLiteral("PrepareForSleep"),
                            this, SLOT(onPrepareForSleep(bool)));
        findSession(0);
        takeSleepDelay();
    } else {
        qInfo("lock triggers: no system bus, screen locks and sleep unheard (%s)",
              qPrintable(m_systemBus.lastError().message()));
        QMetaObject::invokeMethod(
            this, [this] { emit sessionResolved({}); }, Qt::QueuedConnection);
    }
}

void DBusLockTriggers::findSession(int step)
{
    QDBusMessage call;
    const QString id = qEnvironmentVariable("XDG_SESSION_ID");
    if (step == 0) {
        call = loginCall(QStringLiteral("GetSessionByPID"));
        call << quint32(QCoreApplication::applicationPid());
    } else if (step == 1 && !id.isEmpty()) {
        call = loginCall(QStringLiteral("GetSession"));
        call << id;
    } else if (step <= 2) {
        // The caller's session or, for an app started outside one (by the user's service
        // manager), the user's graphical session.
        step = 2;
        call = loginCall(QStringLiteral("GetSession"));
        call << QStringLiteral("auto");
    } else {
        qInfo("lock triggers: logind names no session for this process, its locks unheard");
        emit sessionResolved({});
        return;
    }

    auto* watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher, step] {
        watcher->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *watcher;
        if (reply.isError() || reply.value().path().isEmpty()) {
            // No logind at all: asking again would only fail again.
            if (reply.error().type() == QDBusError::ServiceUnknown) {
                qInfo("lock triggers: no logind, screen locks and sleep unheard");
                emit sessionResolved({});
                return;
            }
            findSession(step + 1);
            return;
        }
        watchSession(reply.value().path());
    });
}

void DBusLockTriggers::watchSession(const QString& path)
{
    m_session = path;
    m_systemBus.connect(kLogin, path, kLoginSession, QStringLiteral("Lock"), this,
                        SLOT(onSessionLock()));
    m_systemBus.connect(kLogin, path, QStringLiteral("org.freedesktop.DBus.Properties"),
                        QStringLiteral("PropertiesChanged"), this,
                        SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));
    emit sessionResolved(path);
}

// A delay lock keeps the machine awake after PrepareForSleep(true) until it is closed (at most
// logind's InhibitDelayMaxSec), so the diary is locked before sleep, not on waking.
void DBusLockTriggers::takeSleepDelay()
{
    if (m_delayAsked || m_sleepDelay.isValid()) return;
    m_delayAsked = true;
    QDBusMessage call = loginCall(QStringLiteral("Inhibit"));
    call << QStringLiteral("sleep") << QStringLiteral("Velloria")
         << QStringLiteral("睡眠前锁定日记") << QStringLiteral("delay");
    auto* watcher = new QDBusPendingCallWatcher(m_systemBus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        watcher->deleteLater();
        m_delayAsked = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *watcher;
        // Without logind its absence is told once, as the session is looked for.
        if (reply.isError() && reply.error().type() != QDBusError::ServiceUnknown)
            qInfo("lock triggers: no delay before sleep (%s)", qPrintable(reply.error().message()));
        else if (!reply.isError())
            m_sleepDelay = reply.value();
    });
}

void DBusLockTriggers::onScreenSaverActive(bool active)
{
    if (active) emit lockWanted(Reason::ScreenLocked);
}

void DBusLockTriggers::onSessionLock()
{
    emit lockWanted(Reason::ScreenLocked);
}

void DBusLockTriggers::onSessionPropertiesChanged(QString interface, QVariantMap changed,
                                                  QStringList)
{
    if (interface != kLoginSession) return;
    const auto hint = changed.constFind(QStringLiteral("LockedHint"));
    if (hint != changed.cend() && hint->toBool()) emit lockWanted(Reason::ScreenLocked);
}

void DBusLockTriggers::onPrepareForSleep(bool sleeping)
{
    if (!sleeping) {
        takeSleepDelay();
        return;
    }
    emit lockWanted(Reason::SystemSleeping);
    // The receivers have locked: the machine may sleep.
    m_sleepDelay = QDBusUnixFileDescriptor();
}

} // namespace velloria
