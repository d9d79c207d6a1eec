/*
 * Sends the app's notification to the desktop's server over D-Bus and turns a click on it into
 * actionInvoked(). The id from the server's reply, kept in m_id, ties the two together: notify()
 * hands it back to replace the last notification, and both slots compare incoming ids with it. It
 * is 0 until a reply arrives and again once that notification closes.
 */
#include "platform/dbus_notifier.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QGuiApplication>

namespace velloria {

DBusNotifier::DBusNotifier(QDBusConnection bus, QObject* parent)
    : DesktopNotifier(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) {
        qInfo("notifications: no session bus, none shown (%s)",
              qPrintable(m_bus.lastError().message()));
        return;
    }
    // The bus delivers these only from the connection that owns the server's name now.
    m_bus.connect(kService, kPath, kService, QStringLiteral("ActionInvoked"), this,
                  SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(kService, kPath, kService, QStringLiteral("NotificationClosed"), this,
                  SLOT(onClosed(uint, uint)));
}

void DBusNotifier::notify(const QString& title, const QString& body, const QString& action)
{
    if (!m_bus.isConnected()) return;
    QDBusMessage call =
        QDBusMessage::createMethodCall(kService, kPath, kService, QStringLiteral("Notify"));
    QVariantMap hints;
    hints.insert(QStringLiteral("desktop-entry"), QGuiApplication::desktopFileName());
    // The server expects a byte here; a plain 1 would travel as a 32-bit integer.
    hints.insert(QStringLiteral("urgency"), QVariant::fromValue(uchar(1))); // normal
    // Actions go as pairs of key and label; the final -1 leaves the expiry time to the server.
    call << QGuiApplication::applicationDisplayName() << m_id // replaces the one shown before
         << QString() << title << body << QStringList{kDefaultKey, action, kActionKey, action}
         << hints << qint32(-1);
    // A server that is slow or missing never holds the interface up.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            qInfo("notifications: the server did not show it (%s)",
                  qPrintable(reply.error().message()));
            emit shown(0);
            return;
        }
        m_id = reply.value();
        emit shown(m_id);
    });
}

void DBusNotifier::onActionInvoked(uint id, const QString& key)
{
    // While m_id is 0 nothing is shown, yet an id of 0 would match it.
    if (id == 0 || id != m_id) return; // another app's notification
    if (key == kActionKey || key == kDefaultKey) emit actionInvoked();
}

void DBusNotifier::onClosed(uint id, uint)
{
    // With m_id at 7, the closing of 5 changes nothing.
    if (id == m_id) m_id = 0;
}

} // namespace velloria
