#pragma once

#include "platform/desktop_notifier.h"

#include <QDBusConnection>

namespace velloria {

// Notifications through the desktop's notification server (org.freedesktop.Notifications) on
// the session bus: GNOME, KDE, and the small servers alike; no tray icon needed. Only the
// server's own signals about the app's own notification are heard.
class DBusNotifier : public DesktopNotifier {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
    // The key of the action, and of a click on the notification itself.
    static inline const QString kActionKey = QStringLiteral("write");
    static inline const QString kDefaultKey = QStringLiteral("default");

    explicit DBusNotifier(QDBusConnection bus, QObject* parent = nullptr);

    void notify(const QString& title, const QString& body, const QString& action) override;
    // The server's id of the notification shown last; 0 before it answered.
    uint shownId() const { return m_id; }

signals:
    // The server answered a notify(): it shows the notification (`id`), or could not (0).
    void shown(uint id);

private slots:
    void onActionInvoked(uint id, const QString& key);
    void onClosed(uint id, uint reason);

private:
    QDBusConnection m_bus;
    uint m_id = 0;
};

} // namespace velloria
