#pragma once

#include <QCoroTask>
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

} // namespace velloria
