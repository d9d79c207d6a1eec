#pragma once

#include <QCoroTask>
#include <QHash>
#include <QString>

#include <optional>
#include <stdexcept>

namespace velloria {

// The operating system's credential store could not be read or written.
class CredentialError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A place for secrets outside our own files: one item per key.
class CredentialStore {
public:
    virtual ~CredentialStore() = default;
    // The item's text, or nothing when there is no such item.
    virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
    virtual QCoro::Task<> write(QString key, QString secret) = 0;
    // Removing an item that does not exist succeeds.
    virtual QCoro::Task<> remove(QString key) = 0;
};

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

// Secrets kept in memory, for tests; `failing` makes every call fail as a locked keychain would.
class MemoryCredentialStore : public CredentialStore {
public:
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString secret) override;
    QCoro::Task<> remove(QString key) override;

    QHash<QString, QString> items;
    bool failing = false;
};

} // namespace velloria
