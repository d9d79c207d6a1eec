/*
 * A build macro decides where the unlock secret lives: in a new presence-checked store under
 * `service`, or in the caller's own `keychain` object, shared.
 */
#include "platform/unlock_credential_store.h"

#if defined(VELLORIA_UNLOCK_STORE_MAC)
#include "platform/mac_presence_credential_store.h"
#endif

namespace velloria {

std::shared_ptr<CredentialStore>
makeUnlockCredentialStore(std::shared_ptr<CredentialStore> keychain, const QString& service)
{
#if defined(VELLORIA_UNLOCK_STORE_MAC)
    Q_UNUSED(keychain);
    return std::make_shared<MacPresenceCredentialStore>(service);
#else
    Q_UNUSED(service);
    return keychain;
#endif
}

} // namespace velloria
