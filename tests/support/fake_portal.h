#pragma once

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QObject>
#include <QStringList>

namespace velloria::test {

// The desktop portal's settings (org.freedesktop.portal.Settings) on a private bus, as
// xdg-desktop-portal serves them: Read answers the value in a variant inside a variant, and a
// change is told by SettingChanged. It can answer late, or keep its answers back until told,
// as a portal that starts its back ends first does.
class FakePortal : public QObject, protected QDBusContext {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")
public:
    explicit FakePortal(QDBusConnection bus, QObject* parent = nullptr);
    ~FakePortal() override;

    // org.freedesktop.appearance color-scheme: 0 none, 1 dark, 2 light; none for a portal
    // whose desktop does not have the setting (Read fails as the portal's do).
    std::optional<QVariant> colorScheme = QVariant::fromValue(uint(0));
    // Answers in a single variant instead (as the later ReadOne does).
    bool oneVariant = false;
    // Questions are answered only at answer(), in order.
    bool holdAnswers = false;
    int questions = 0;

    // Answers the questions held back.
    void answer();
    // The setting changes: SettingChanged with `value`, in `group` and under `key`.
    void change(const QVariant& value,
                const QString& group = QStringLiteral("org.freedesktop.appearance"),
                const QString& key = QStringLiteral("color-scheme"));
    // A signal of no meaning (FakeDesktop's Mark): a peer that hears it has heard everything the
    // portal sent before it (PrivateBus::heardMark).
    void mark();

public slots:
    QDBusVariant Read(const QString& group, const QString& key);

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QDBusMessage replyTo(const QDBusMessage& call, const QString& group, const QString& key) const;

    QDBusConnection m_bus;
    struct Held {
        QDBusMessage call;
        QString group, key;
    };
    QList<Held> m_held;
};

} // namespace velloria::test
