/*
 * Picks the notifier at compile time: the D-Bus one on the session bus, the Mac one, or a plain
 * DesktopNotifier, so callers never get null.
 */
#include "platform/system_notifier.h"

#if defined(VELLORIA_NOTIFIER_DBUS)
#include "platform/dbus_notifier.h"
#elif defined(VELLORIA_NOTIFIER_MAC)
#include "platform/mac_notifier.h"
#endif

namespace velloria {

std::unique_ptr<DesktopNotifier> makeSystemNotifier()
{
#if defined(VELLORIA_NOTIFIER_DBUS)
    return std::make_unique<DBusNotifier>(QDBusConnection::sessionBus());
#elif defined(VELLORIA_NOTIFIER_MAC)
    return std::make_unique<MacNotifier>();
#else
    return std::make_unique<DesktopNotifier>();
#endif
}

} // namespace velloria
