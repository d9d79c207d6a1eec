/*
 * Answers notification calls on the given bus and records each Notify in the order received. The
 * ids it returns are what click and close take to send the matching signals back through the
 * exported object.
 */
#include "support/fake_notifications.h"

namespace velloria::test {

FakeNotifications::FakeNotifications(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    m_bus.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    m_bus.registerService(QStringLiteral("org.freedesktop.Notifications"));
}

FakeNotifications::~FakeNotifications()
{
    m_bus.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
    m_bus.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
}

uint FakeNotifications::Notify(const QString& appName, uint replacesId, const QString&,
                               const QString& summary, const QString& body,
                               const QStringList& actions, const QVariantMap& hints, int)
{
    // After ids 1 and 2, replacing 1 returns 1 again and the next new notification gets 3. A
    // replacement is appended as well, so one id can appear twice in shown.
    const uint id = replacesId ? replacesId : m_next++;
    shown.append({id, appName, replacesId, summary, body, actions, hints});
    return id;
}

QStringList FakeNotifications::GetCapabilities()
{
    return {QStringLiteral("actions"), QStringLiteral("body")};
}

void FakeNotifications::click(uint id, const QString& key)
{
    emit ActionInvoked(id, key);
    emit NotificationClosed(id, 2);
}

void FakeNotifications::close(uint id)
{
    emit NotificationClosed(id, 2);
}

} // namespace velloria::test
