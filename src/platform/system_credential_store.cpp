/*
 * Picks the credential stores at compile time: Apple builds use keychain classes directly, others
 * give the store the path of a helper program.
 */
#include "platform/system_credential_store.h"

#if defined(__APPLE__)
#include "platform/keychain_credential_store.h"
#include "platform/mac_presence_credential_store.h"
#else
#include "platform/helper_credential_store.h"
#include "platform/modules.h"
#endif

namespace velloria {

std::shared_ptr<CredentialStore> makeSystemCredentialStore(const QString& service)
{
#if defined(__APPLE__)
    return std::make_shared<KeychainCredentialStore>(service);
#else
    // helperPath returns a path even when no helper is found, so a missing one does not fail here.
    return std::make_shared<HelperCredentialStore>(helperPath(QStringLiteral("velloria-keychain")),
                                                   service);
#endif
}

std::shared_ptr<CredentialStore>
makeUnlockCredentialStore(std::shared_ptr<CredentialStore> keychain, const QString& service)
{
#if defined(__APPLE__)
    Q_UNUSED(keychain);
    return std::make_shared<MacPresenceCredentialStore>(service);
#else
    Q_UNUSED(service);
    // The same object, now with shared ownership: `service` has no effect here.
    return keychain;
#endif
}

} // namespace velloria
