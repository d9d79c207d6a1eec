#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <QVariantMap>

namespace velloria::test {

// A desktop's notification server (org.freedesktop.Notifications) on a private bus: it keeps
// what it was asked to show, and clicks and closes notifications as a user would.
class FakeNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    explicit FakeNotifications(QDBusConnection bus, QObject* parent = nullptr);
    ~FakeNotifications() override;

    struct Shown {
        uint id = 0;
        QString app;
        uint replaces = 0;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
    };
    QList<Shown> shown;

    // The user clicks the action `key` of notification `id`, or closes it.
    void click(uint id, const QString& key);
    void close(uint id);

public slots:
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout);
    QStringList GetCapabilities();

signals:
    void ActionInvoked(uint id, const QString& actionKey);
    void NotificationClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    uint m_next = 1;
};

} // namespace velloria::test
