#pragma once

#include "platform/credential_store.h"

#include <QByteArray>
#include <QStringList>

#include <string>

namespace velloria {

// The system keychain through a short-lived helper process (velloria-keychain, built from
// keychain_helper.cpp): the Secret Service's libraries (GIO, libsecret, libgcrypt, about 3 MiB
// once used) live and die with the helper instead of staying in the app for the rest of its
// run. A secret travels over the helper's standard input and output, never on its command
// line, which other users may read.
class HelperCredentialStore : public CredentialStore {
public:
    // The helper at `helper`, keeping items under `service`.
    HelperCredentialStore(QString helper, QString service);
    QCoro::Task<std::optional<QString>> read(QString key) override;
    QCoro::Task<> write(QString key, QString secret) override;
    QCoro::Task<> remove(QString key) override;

    // What the helper says with its exit status.
    enum Exit { Done = 0, Failed = 1, Usage = 2, NotFound = 3 };

private:
    struct Reply {
        int exit = Failed;
        QByteArray out;
        std::string why; // what the helper said on its error output
        [[noreturn]] void fail(const char* what) const;
    };
    QCoro::Task<Reply> run(QString verb, QString key, QByteArray input = {});

    QString m_helper;
    QString m_service;
};

} // namespace velloria
