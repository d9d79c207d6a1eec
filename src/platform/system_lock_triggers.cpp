/*
 * Chooses the lock triggers at compile time; with both macros defined, the D-Bus branch wins.
 */
#include "platform/system_lock_triggers.h"

#if defined(VELLORIA_LOCK_TRIGGERS_DBUS)
#include "platform/dbus_lock_triggers.h"
#elif defined(VELLORIA_LOCK_TRIGGERS_MAC)
#include "platform/mac_lock_triggers.h"
#endif

namespace velloria {

std::unique_ptr<LockTriggers> makeSystemLockTriggers()
{
#if defined(VELLORIA_LOCK_TRIGGERS_DBUS)
    return std::make_unique<DBusLockTriggers>(QDBusConnection::sessionBus(),
                                              QDBusConnection::systemBus());
#elif defined(VELLORIA_LOCK_TRIGGERS_MAC)
    return std::make_unique<MacLockTriggers>();
#else
    // The base class itself stands for a platform without triggers, so the caller still gets an
    // object, not null.
    return std::make_unique<LockTriggers>();
#endif
}

} // namespace velloria
