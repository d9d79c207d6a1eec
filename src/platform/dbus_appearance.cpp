#include "platform/dbus_appearance.h"

#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace velloria {

DBusAppearance::DBusAppearance(QDBusConnection bus, QObject* parent)
    : DesktopAppearance(parent), m_bus(std::move(bus))
{
    if (!m_bus.isConnected()) return;
    qRegisterMetaType<QDBusVariant>(); // or the signal's slot cannot be connected
    // The bus delivers this only from the connection that owns the portal's name now.
    m_bus.connect(kService, kPath, kInterface, QStringLiteral("SettingChanged"), this,
                  SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    QDBusMessage read =
        QDBusMessage::createMethodCall(kService, kPath, kInterface, QStringLiteral("Read"));
    read << kNamespace << kKey;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(read, kAnswerWithinMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *w;
        // No portal, or none that knows the setting: the app keeps the scheme it shows.
        if (!reply.isError() && !m_heardChange)
            if (const std::optional<Scheme> scheme = schemeOf(reply.argumentAt(0))) tell(*scheme);
        emit answered();
    });
}

std::optional<DesktopAppearance::Scheme> DBusAppearance::schemeOf(const QVariant& value)
{
    QVariant inner = value;
    for (int depth = 0; depth < 4 && inner.metaType() == QMetaType::fromType<QDBusVariant>();
         ++depth)
        inner = qvariant_cast<QDBusVariant>(inner).variant();
    switch (inner.metaType().id()) {
    case QMetaType::UInt:
    case QMetaType::Int:
    case QMetaType::UChar:
    case QMetaType::UShort:
    case QMetaType::Short:
    case QMetaType::ULongLong:
    case QMetaType::LongLong:
        break;
    default:
        return std::nullopt;
    }
    switch (inner.toLongLong()) {
    case 1:
        return Scheme::Dark;
    case 2:
        return Scheme::Light;
    default: // the portal's rule: a value it does not know means no preference
        return Scheme::NoPreference;
    }
}

void DBusAppearance::onSettingChanged(const QString& group, const QString& key,
                                      const QDBusVariant& value)
{
    if (group != kNamespace || key != kKey) return;
    const std::optional<Scheme> scheme = schemeOf(value.variant());
    if (!scheme) return;
    m_heardChange = true;
    tell(*scheme);
}

} // namespace velloria
