#pragma once

#include "platform/credential_store.h"

#include <memory>

namespace velloria {

// Where the secret that opens the diary without its passcode is kept. On macOS, a keychain item
// that asks for the user's presence (Touch ID, or the account's password) each time it is read;
// elsewhere `keychain`, the system keychain that keeps the sign-in token too.
std::shared_ptr<CredentialStore>
makeUnlockCredentialStore(std::shared_ptr<CredentialStore> keychain, const QString& service);

} // namespace velloria
