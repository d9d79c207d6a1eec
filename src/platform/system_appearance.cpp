/*
 * Build macros pick the one appearance source compiled in, D-Bus winning if both are set, and
 * callers see only the base type.
 */
#include "platform/system_appearance.h"

#if defined(VELLORIA_APPEARANCE_DBUS)
#include "platform/dbus_appearance.h"
#elif defined(VELLORIA_APPEARANCE_MAC)
#include "platform/mac_appearance.h"
#endif

namespace velloria {

std::unique_ptr<DesktopAppearance> makeSystemAppearance()
{
#if defined(VELLORIA_APPEARANCE_DBUS)
    return std::make_unique<DBusAppearance>(QDBusConnection::sessionBus());
#elif defined(VELLORIA_APPEARANCE_MAC)
    return std::make_unique<MacAppearance>();
#else
    // The plain base object, so callers never have to check for null.
    return std::make_unique<DesktopAppearance>();
#endif
}

} // namespace velloria
