/*
 * Decides whether the windows are painted light or dark, and remembers it. The settings hold the
 * lasting state: choice() reads the kept choice afresh on each call, so a new one must be written
 * before wanted() is asked. A new choice, a new desktop and the desktop's changed signal end the
 * same way: wanted() joins the kept choice with the desktop's last word, and paint() records the
 * answer and applies it. Where wanted() has no answer, nothing is painted or recorded and the
 * scheme on screen stays.
 */
#include "ui/app/appearance.h"

#include <QApplication>
#include <QPointer>
#include <QSettings>

namespace velloria {

namespace {

QString nameOf(Appearance::Choice choice)
{
    switch (choice) {
    case Appearance::Choice::Light:
        return QStringLiteral("light");
    case Appearance::Choice::Dark:
        return QStringLiteral("dark");
    case Appearance::Choice::FollowSystem:
        break;
    }
    // keptChoice() has no test for this word: it falls through to the default there, as a missing
    // key does.
    return QStringLiteral("system");
}

QString nameOf(Brightness brightness)
{
    return brightness == Brightness::Dark ? QStringLiteral("dark") : QStringLiteral("light");
}

Appearance::Choice keptChoice(const QSettings& settings)
{
    const QString kept = settings.value(Appearance::kChoiceKey).toString();
    if (kept == nameOf(Appearance::Choice::Light)) return Appearance::Choice::Light;
    if (kept == nameOf(Appearance::Choice::Dark)) return Appearance::Choice::Dark;
    return Appearance::Choice::FollowSystem; // the default, and what an unknown word means
}

// The scheme `choice` fixes; none while it follows the system.
std::optional<Brightness> fixedBy(Appearance::Choice choice)
{
    switch (choice) {
    case Appearance::Choice::Light:
        return Brightness::Light;
    case Appearance::Choice::Dark:
        return Brightness::Dark;
    case Appearance::Choice::FollowSystem:
        break;
    }
    return std::nullopt;
}

// What the app tells the desktop it paints over its scheme for `choice`; none while it follows.
std::optional<DesktopAppearance::Scheme> paintedOver(Appearance::Choice choice)
{
    const std::optional<Brightness> fixed = fixedBy(choice);
    if (!fixed) return std::nullopt;
    return *fixed == Brightness::Dark ? DesktopAppearance::Scheme::Dark
                                      : DesktopAppearance::Scheme::Light;
}

} // namespace

// A painted key not yet written reads as an empty string, which is not "dark", so a first start is
// light.
Brightness Appearance::atStart()
{
    const QSettings settings;
    if (const std::optional<Brightness> fixed = fixedBy(keptChoice(settings))) return *fixed;
    return settings.value(kPaintedKey).toString() == nameOf(Brightness::Dark) ? Brightness::Dark
                                                                              : Brightness::Light;
}

Appearance& Appearance::instance()
{
    // The application's child: it ends with the application, its desktop's connections with it.
    static QPointer<Appearance> one;
    if (!one) one = new Appearance(QCoreApplication::instance());
    return *one;
}

Appearance::Choice Appearance::choice() const
{
    return keptChoice(QSettings());
}

void Appearance::choose(Choice choice)
{
    if (choice == this->choice()) return;
    // Kept first, because wanted() below reads the choice back from the settings. For
    // FollowSystem, paintedOver() gives none, and the desktop is told that too.
    QSettings().setValue(kChoiceKey, nameOf(choice));
    if (m_desktop) m_desktop->paintAppIn(paintedOver(choice));
    if (const std::optional<Brightness> brightness = wanted()) paint(*brightness);
    emit chosen(choice);
}

// `desktop` must not be null. One followed before is destroyed here, and its connection goes with
// it.
void Appearance::follow(std::unique_ptr<DesktopAppearance> desktop)
{
    m_desktop = std::move(desktop);
    if (const std::optional<DesktopAppearance::Scheme> over = paintedOver(choice()))
        m_desktop->paintAppIn(over);
    connect(m_desktop.get(), &DesktopAppearance::changed, this, [this] {
        if (const std::optional<Brightness> brightness = wanted()) paint(*brightness);
    });
    // The signal tells only of later changes; a scheme already known is painted here.
    if (const std::optional<Brightness> brightness = wanted()) paint(*brightness);
}

std::optional<Brightness> Appearance::wanted() const
{
    if (const std::optional<Brightness> fixed = fixedBy(choice())) return fixed;
    const std::optional<DesktopAppearance::Scheme> desktop =
        m_desktop ? m_desktop->scheme() : std::nullopt;
    if (!desktop) return std::nullopt; // not said yet: the scheme painted stays
    // No preference is the app's own default: the day's paper.
    return *desktop == DesktopAppearance::Scheme::Dark ? Brightness::Dark : Brightness::Light;
}

void Appearance::paint(Brightness brightness)
{
    QSettings settings;
    // Recorded even when the theme already matches: on a first start in light the key is empty, so
    // "light" is written, and the check below returns without repainting.
    if (settings.value(kPaintedKey).toString() != nameOf(brightness))
        settings.setValue(kPaintedKey, nameOf(brightness));
    if (brightness == velloria::brightness()) return;
    if (auto* app = qobject_cast<QApplication*>(QCoreApplication::instance()))
        applyPaperTheme(*app, brightness);
}

} // namespace velloria
