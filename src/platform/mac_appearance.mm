#include "platform/mac_appearance.h"

#include <QCoreApplication>
#include <QEvent>

#import <AppKit/AppKit.h>

namespace velloria {

MacAppearance::MacAppearance(QObject* parent) : DesktopAppearance(parent)
{
    // Qt tells every window of a change of the system's appearance; the application sees them
    // all.
    QCoreApplication::instance()->installEventFilter(this);
    ask();
}

bool MacAppearance::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ThemeChange && !m_chosen) ask();
    return DesktopAppearance::eventFilter(watched, event);
}

void MacAppearance::paintAppIn(std::optional<Scheme> chosen)
{
    m_chosen = chosen && *chosen != Scheme::NoPreference;
    if (m_chosen)
        NSApp.appearance =
            [NSAppearance appearanceNamed:*chosen == Scheme::Dark ? NSAppearanceNameDarkAqua
                                                                  : NSAppearanceNameAqua];
    else
        NSApp.appearance = nil; // the system's again
    if (!m_chosen) ask();
}

void MacAppearance::ask()
{
    NSAppearance* effective = NSApp.effectiveAppearance;
    if (!effective) return; // no application object yet
    NSAppearanceName best = [effective
        bestMatchFromAppearancesWithNames:@[ NSAppearanceNameAqua, NSAppearanceNameDarkAqua ]];
    tell([best isEqualToString:NSAppearanceNameDarkAqua] ? Scheme::Dark : Scheme::Light);
}

} // namespace velloria
