#pragma once

#include "platform/credential_store.h"

namespace velloria {

// The system keychain through QtKeychain: the macOS keychain, the Secret Service on Linux.
// Never falls back to a plain-text file.
class KeychainCredentialStore : public CredentialStore {
public:
    explicit KeychainCredentialStore(QString service);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString secret) override;
    QCoro::Task<> remove(QString key) override;

private:
    QString m_service;
};

} // namespace velloria
