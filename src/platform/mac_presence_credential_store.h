#pragma once

#include "platform/credential_store.h"

namespace velloria {

// Items of the macOS data protection keychain that open only with the user present: each read
// shows the system's sheet (Touch ID, or the account's password) and waits for it, off the
// interface thread. Kept on this Mac alone, never in iCloud, and only while it is unlocked. A
// read the user cancels finds nothing, as a missing item does.
class MacPresenceCredentialStore : public CredentialStore {
public:
    explicit MacPresenceCredentialStore(QString service);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString secret) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};

} // namespace velloria
