#pragma once

#include "core/storage/db.h"
#include "core/sync/api.h"
#include "platform/credential_store.h"

#include <QCoroTask>
#include <QObject>

#include <memory>
#include <optional>

namespace velloria {

// The sign-in of this machine: which server it talks to, whose diary it holds, and the token
// that proves the sign-in, kept in the credential store and never in the diary's file. The
// diary's settings say whether someone is signed in, so that start-up knows it without asking
// the keychain.
class SignInSession : public QObject {
    Q_OBJECT
public:
    SignInSession(std::shared_ptr<LocalDb> db, std::shared_ptr<CredentialStore> credentials,
                  QString defaultServer, QObject* parent = nullptr);

    const QString& serverUrl() const { return m_serverUrl; }
    const QString& token() const { return m_token; }
    const QString& phone() const { return m_phone; }
    bool signedIn() const { return m_signedIn; }
    // The client of the current server with the current token; replaced whenever either
    // changes (rebuildApi()).
    const std::shared_ptr<ApiClient>& api() const { return m_api; }

    // Whether `address` names the built-in server (case, surrounding space and one trailing
    // slash aside).
    bool isBuiltInServer(const QString& address) const;
    // Shorter time limits for every client made from now on (tests).
    void setApiLimits(ApiClient::Limits limits);
    // A client of the current server with `token`, under the limits set.
    std::shared_ptr<ApiClient> newApi(const QString& token) const;
    // A new client for the current server and token.
    void rebuildApi();

    // Reads the address, the phone and whether someone is signed in from the diary's settings.
    // A file that does not say yet (an older version's), or that still holds a token row, asks
    // the credential store now and says it from then on.
    QCoro::Task<> load();
    // Whether the token is known: read from the credential store the first time a request
    // needs it after a load that knew the sign-in from the diary's settings. False when it is
    // gone from there (the caller signs out). Throws CredentialError when the store fails; the
    // next need reads again.
    QCoro::Task<bool> tokenKnown();
    // Keeps a sign-in: the token in the credential store, then the address, the phone and the
    // signed-in mark in the diary's settings, with `beforeSettings` run between the two (the
    // store empties the diary of another account there). All or nothing: a failure after the
    // token was written removes it again. The session itself follows with signedInAs().
    QCoro::Task<> keep(QString token, QString account, std::function<void()> beforeSettings);
    // The session as signed in with `api` (made by newApi() with its token) as `account`.
    void signedInAs(std::shared_ptr<ApiClient> api, QString account);
    // Forgets the sign-in: the settings' mark and any old token row (a failing file does not
    // stop it), memory, then the credential store, whose failure is thrown.
    QCoro::Task<> forget();
    // Uses `address` from now on, written to the diary's settings first.
    void setServer(const QString& address);

    // The key of the sign-in token in the credential store.
    static inline const QString kTokenKey = QStringLiteral("sign-in token");

private:
    // Empties a sign-in token that an older version left in the diary's settings.
    void scrubTokenRow();
    void clear();

    std::shared_ptr<LocalDb> m_db;
    std::shared_ptr<CredentialStore> m_credentials;
    QString m_defaultServer;
    QString m_serverUrl;
    QString m_token;
    QString m_phone;
    bool m_signedIn = false;
    // Signed in, and the token not yet read from the credential store.
    bool m_tokenUnread = false;
    std::shared_ptr<ApiClient> m_api;
    std::optional<ApiClient::Limits> m_limits;
};

} // namespace velloria
