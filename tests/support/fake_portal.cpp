/*
 * Answers a settings query on the given bus, at once or later on demand, and announces changes.
 * Read either replies during the call or keeps the message in m_held until answer() is called. The
 * value is looked up when the reply is built, so a colour scheme set in the meantime decides a
 * held answer.
 */
#include "support/fake_portal.h"

#include "support/fake_desktop.h"

namespace velloria::test {

namespace {
const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
} // namespace

FakePortal::FakePortal(QDBusConnection bus, QObject* parent)
    : QObject(parent), m_bus(std::move(bus))
{
    m_bus.registerObject(kPath, this,
                         QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals);
    m_bus.registerService(kService);
}

FakePortal::~FakePortal()
{
    m_bus.unregisterService(kService);
    m_bus.unregisterObject(kPath);
}

QDBusVariant FakePortal::Read(const QString& group, const QString& key)
{
    ++questions;
    // Turns off the automatic reply, so the empty variant returned below is not sent.
    setDelayedReply(true);
    if (holdAnswers)
        m_held.append({message(), group, key});
    else
        m_bus.send(replyTo(message(), group, key));
    return {};
}

QDBusMessage FakePortal::replyTo(const QDBusMessage& call, const QString& group,
                                 const QString& key) const
{
    if (group != QLatin1String("org.freedesktop.appearance") ||
        key != QLatin1String("color-scheme") || !colorScheme)
        return call.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"),
                                     QStringLiteral("Requested setting not found"));
    const QDBusVariant inner(*colorScheme);
    // Without oneVariant the value sits in a variant inside another, and the reader has to unwrap
    // both.
    return call.createReply(oneVariant
                                ? QVariant::fromValue(inner)
                                : QVariant::fromValue(QDBusVariant(QVariant::fromValue(inner))));
}

void FakePortal::answer()
{
    // The list is emptied before sending, so a second answer() does not reply twice to one call.
    for (const Held& held : std::exchange(m_held, {}))
        m_bus.send(replyTo(held.call, held.group, held.key));
}

void FakePortal::change(const QVariant& value, const QString& group, const QString& key)
{
    emit SettingChanged(group, key, QDBusVariant(value));
}

void FakePortal::mark()
{
    m_bus.send(QDBusMessage::createSignal(FakeDesktop::kMarkPath, FakeDesktop::kMarkInterface,
                                          QStringLiteral("Mark")));
}

} // namespace velloria::test
