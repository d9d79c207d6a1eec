#include "core/store/session.h"

#include <QPointer>

namespace velloria {

namespace {
const QString kServerKey = QStringLiteral("server_url");
const QString kPhoneKey = QStringLiteral("phone");
// Where older versions kept the token.
const QString kOldTokenKey = QStringLiteral("token");
// Whether someone is signed in ("1") or not ("0").
const QString kSignedInKey = QStringLiteral("signed_in");
const QString kYes = QStringLiteral("1");
const QString kNo = QStringLiteral("0");
} // namespace

SignInSession::SignInSession(std::shared_ptr<LocalDb> db,
                             std::shared_ptr<CredentialStore> credentials, QString defaultServer,
                             QObject* parent)
    : QObject(parent), m_db(std::move(db)), m_credentials(std::move(credentials)),
      m_defaultServer(std::move(defaultServer)), m_serverUrl(m_defaultServer)
{}

bool SignInSession::isBuiltInServer(const QString& address) const
{
    const QString a = address.toLower().trimmed();
    return a == m_defaultServer || a == m_defaultServer + QLatin1Char('/');
}

void SignInSession::setApiLimits(ApiClient::Limits limits)
{
    m_limits = limits;
    if (m_api) m_api->setLimits(limits);
}

std::shared_ptr<ApiClient> SignInSession::newApi(const QString& token) const
{
    auto api = std::make_shared<ApiClient>(m_serverUrl, token);
    if (m_limits) api->setLimits(*m_limits);
    return api;
}

void SignInSession::rebuildApi()
{
    m_api = newApi(m_token);
}

void SignInSession::scrubTokenRow()
{
    if (m_db->setting(kOldTokenKey).value_or(QString()).isEmpty()) return;
    m_db->setSetting(kOldTokenKey, QString());
    m_db->scrub(); // no trace of the old row left in the file
}

QCoro::Task<> SignInSession::load()
{
    QPointer self(this);
    // The stored address holds only while it is the built-in one.
    m_serverUrl = m_db->setting(kServerKey).value_or(m_defaultServer);
    if (!isBuiltInServer(m_serverUrl)) {
        m_serverUrl = m_defaultServer;
        m_db->setSetting(kServerKey, m_defaultServer);
    }
    m_phone = m_db->setting(kPhoneKey).value_or(QString());

    // Whether someone is signed in is in the diary's settings: the token is then read from the
    // credential store after the first screen, before the first request that needs it
    // (tokenKnown), so that the keychain's library and round trips wait for the first paint.
    const std::optional<QString> signedIn = m_db->setting(kSignedInKey);
    const QString legacy = m_db->setting(kOldTokenKey).value_or(QString());
    if (signedIn && legacy.isEmpty()) {
        m_signedIn = *signedIn == kYes;
        m_tokenUnread = m_signedIn;
    } else {
        // An old file may still hold the token in settings. That row is moved when the
        // credential store has none, and emptied either way: a secret in clear text must not
        // outlive this start, nor sign the user in again after a sign-out.
        const auto credentials = m_credentials;
        std::optional<QString> token = co_await credentials->read(kTokenKey);
        if (!self) co_return;
        if (!legacy.isEmpty()) {
            if (!token || token->isEmpty()) {
                co_await credentials->write(kTokenKey, legacy);
                if (!self) co_return;
                token = legacy;
            }
            scrubTokenRow();
        }
        m_token = token.value_or(QString());
        // Signed in when a token was found.
        m_signedIn = !m_token.isEmpty();
        try {
            m_db->setSetting(kSignedInKey, m_signedIn ? kYes : kNo);
        } catch (const DbError&) {
            // A full disk: the next start asks the credential store again.
        }
    }
    rebuildApi(); // a client either way
}

QCoro::Task<bool> SignInSession::tokenKnown()
{
    if (!m_tokenUnread) co_return true;
    QPointer self(this);
    const auto credentials = m_credentials;
    const std::optional<QString> token = co_await credentials->read(kTokenKey);
    if (!self || !m_tokenUnread) co_return true; // another read, a sign-in or a sign-out came first
    m_tokenUnread = false;
    if (!token || token->isEmpty()) co_return false;
    m_token = *token;
    rebuildApi();
    co_return true;
}

QCoro::Task<> SignInSession::keep(QString token, QString account,
                                  std::function<void()> beforeSettings)
{
    QPointer self(this);
    const auto credentials = m_credentials;
    co_await credentials->write(kTokenKey, token);
    if (!self) co_return;
    std::exception_ptr failure;
    try {
        if (beforeSettings) beforeSettings();
        m_db->setSetting(kServerKey, m_serverUrl);
        m_db->setSetting(kPhoneKey, account);
        m_db->setSetting(kSignedInKey, kYes);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!failure) co_return;
    try {
        co_await credentials->remove(kTokenKey);
    } catch (const std::exception&) {
        // The file's failure is the one to report; the next start finds the token and signs in.
    }
    std::rethrow_exception(failure);
}

void SignInSession::signedInAs(std::shared_ptr<ApiClient> api, QString account)
{
    m_api = std::move(api);
    m_token = m_api->token();
    m_tokenUnread = false;
    m_phone = std::move(account);
    m_signedIn = true;
}

void SignInSession::clear()
{
    m_tokenUnread = false;
    m_token.clear();
    m_phone.clear();
    m_signedIn = false;
}

QCoro::Task<> SignInSession::forget()
{
    try {
        m_db->setSetting(kSignedInKey, kNo);
        scrubTokenRow();
    } catch (const std::exception&) {
        // The next start finds no token and signs out, and empties the row; signing out must
        // not wait on the file.
    }
    clear();
    const auto credentials = m_credentials;
    co_await credentials->remove(kTokenKey);
}

void SignInSession::setServer(const QString& address)
{
    m_db->setSetting(kServerKey, address);
    m_serverUrl = address;
    rebuildApi();
}

} // namespace velloria
