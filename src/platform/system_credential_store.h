#pragma once

#include "platform/credential_store.h"

#include <memory>

namespace velloria {

// The system's keychain for the app's secrets, kept under `service`: the macOS keychain in the
// process; on Linux the Secret Service through the app's helper (helper_credential_store.h).
std::shared_ptr<CredentialStore> makeSystemCredentialStore(const QString& service);

// Where the secret that opens the diary without its passcode is kept. On macOS, a keychain item
// that asks for the user's presence (Touch ID, or the account's password) each time it is read;
// elsewhere `keychain`, the store that keeps the sign-in token too.
std::shared_ptr<CredentialStore>
makeUnlockCredentialStore(std::shared_ptr<CredentialStore> keychain, const QString& service);

} // namespace velloria
