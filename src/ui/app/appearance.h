#pragma once

#include "platform/desktop_appearance.h"
#include "ui/theme.h"

#include <QObject>

#include <memory>

namespace velloria {

// 外观: the scheme the windows are painted in, as the settings choose it: 跟随系统 (the
// desktop's light or dark; the default), 浅色 or 深色. The choice and the scheme painted last are
// kept in the app's settings, so a start paints its first window at once in the scheme it
// showed last, before the desktop (whose answer can take many seconds, or never come) has said
// anything.
class Appearance : public QObject {
    Q_OBJECT
public:
    enum class Choice { FollowSystem, Light, Dark };
    Q_ENUM(Choice)
    static inline const QString kChoiceKey = QStringLiteral("appearance/choice");
    static inline const QString kPaintedKey = QStringLiteral("appearance/painted");

    // The scheme of the first window: the one chosen, or while following the desktop the one
    // painted last. Reads the settings and nothing else.
    static Brightness atStart();
    // The app's appearance, made at its first use.
    static Appearance& instance();

    Choice choice() const;
    // Paints what `choice` asks for at once, and keeps it.
    void choose(Choice choice);
    // Follows `desktop` from now on, while the choice is 跟随系统.
    void follow(std::unique_ptr<DesktopAppearance> desktop);

signals:
    void chosen(velloria::Appearance::Choice choice);

private:
    using QObject::QObject;
    // The scheme the choice and the desktop's last word ask for; none while the desktop has
    // said nothing and the choice is to follow it.
    std::optional<Brightness> wanted() const;
    void paint(Brightness brightness);

    std::unique_ptr<DesktopAppearance> m_desktop;
};

} // namespace velloria
