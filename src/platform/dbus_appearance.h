#pragma once

#include "platform/desktop_appearance.h"

#include <QDBusConnection>
#include <QDBusVariant>
#include <QVariant>

namespace velloria {

// The desktop's light or dark from the desktop portal (org.freedesktop.portal.Settings, the
// setting org.freedesktop.appearance color-scheme) on the session bus: GNOME, KDE and the
// others that run xdg-desktop-portal. Asked once without waiting, then followed through the
// portal's SettingChanged; only the portal's own signals are heard. No portal, or one without
// the setting, says nothing.
class DBusAppearance : public DesktopAppearance {
    Q_OBJECT
public:
    static inline const QString kService = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString kPath = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString kInterface = QStringLiteral("org.freedesktop.portal.Settings");
    static inline const QString kNamespace = QStringLiteral("org.freedesktop.appearance");
    static inline const QString kKey = QStringLiteral("color-scheme");
    // How long the portal's first answer is waited for, in the background: one that starts
    // its back ends first can take most of a minute.
    static constexpr int kAnswerWithinMs = 90 * 1000;

    // Sends the question and returns at once.
    explicit DBusAppearance(QDBusConnection bus, QObject* parent = nullptr);

    // The scheme a portal's value stands for: a number, in as many variants as it came in
    // (Read answers one inside another); none for a value that is not a number.
    static std::optional<Scheme> schemeOf(const QVariant& value);

signals:
    // The portal answered the first question (with the setting or without it).
    void answered();

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    QDBusConnection m_bus;
    bool m_heardChange = false; // a change came before the first answer, which is older
};

} // namespace velloria
