#pragma once

#include <QObject>

#include <optional>

namespace velloria {

// Whether the desktop asks apps for a light or a dark look. The desktop may answer late (a
// portal can take many seconds) or never; its first answer and every change after it are told
// by changed(). This base never answers: it stands in where the platform has no such setting.
class DesktopAppearance : public QObject {
    Q_OBJECT
public:
    // The desktop portal's own values: 0, 1, 2.
    enum class Scheme { NoPreference, Dark, Light };
    Q_ENUM(Scheme)

    using QObject::QObject;
    Q_DISABLE_COPY_MOVE(DesktopAppearance)

    // What the desktop said last; none before it has said anything.
    std::optional<Scheme> scheme() const { return m_scheme; }
    // The scheme the app paints over the desktop's (浅色, 深色), or none while it follows the
    // desktop. Where the platform draws parts of the window itself (macOS: the title bar and
    // its own controls), they are drawn to match.
    virtual void paintAppIn(std::optional<Scheme> chosen) { Q_UNUSED(chosen); }

signals:
    void changed(velloria::DesktopAppearance::Scheme scheme);

protected:
    // The desktop said `scheme`; told on only when it is news.
    void tell(Scheme scheme)
    {
        if (m_scheme == scheme) return;
        m_scheme = scheme;
        emit changed(scheme);
    }

private:
    std::optional<Scheme> m_scheme;
};

} // namespace velloria
