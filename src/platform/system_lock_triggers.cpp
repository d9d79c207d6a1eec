#include "platform/system_lock_triggers.h"

#if defined(VELLORIA_LOCK_TRIGGERS_DBUS)
#include "platform/dbus_lock_triggers.h"
#endif

namespace velloria {

std::unique_ptr<LockTriggers> makeSystemLockTriggers()
{
#if defined(VELLORIA_LOCK_TRIGGERS_DBUS)
    return std::make_unique<DBusLockTriggers>(QDBusConnection::sessionBus(),
                                              QDBusConnection::systemBus());
#else
    return std::make_unique<LockTriggers>();
#endif
}

} // namespace velloria
