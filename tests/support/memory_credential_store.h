#pragma once

#include "platform/credential_store.h"

#include <QHash>

namespace velloria::test {

// Secrets kept in memory, for tests; `failing` makes every call fail as a locked keychain would.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString secret) override;
    QCoro::Task<> remove(QString key) override;

    QHash<QString, QString> items;
    bool failing = false;
    int reads = 0; // calls of read(), failed ones too
};

} // namespace velloria::test
