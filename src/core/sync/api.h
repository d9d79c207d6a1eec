#pragma once

#include "core/model/models.h"

#include <QCoroTask>
#include <QString>

#include <chrono>
#include <memory>
#include <stdexcept>

class QNetworkAccessManager;
class QNetworkReply;
class QNetworkRequest;
class QUrl;

namespace velloria {

// A server reply with a status outside 200..299.
class ApiError : public std::runtime_error {
public:
    ApiError(int status, QString body);
    int status;
    QString body;
    // "ApiError(500): oops", the whole body even where it holds a NUL character.
    QString text() const;
};

// A reply that is not UTF-8, not JSON, or a URL that does not parse.
class FormatError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// No reply within the operation's time limit, or no byte in either direction for the idle limit.
class TimeoutError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The server could not be reached, or the connection broke (TLS failures included).
class ConnectionError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The road to one diary server with at most one sign-in token: one coroutine per endpoint.
// Create it with std::make_shared: a running operation keeps its client alive, so the store may
// replace its client while an old operation finishes on the old one.
class ApiClient : public std::enable_shared_from_this<ApiClient> {
public:
    struct Limits {
        std::chrono::milliseconds signIn{20000};
        std::chrono::milliseconds slow{150000}; // polish, summaries, transcription
        std::chrono::milliseconds ping{5000};
        // Sign-out, sync, upload and deletion have no overall limit: they fail only when no
        // byte moves either way for this long, so a long pull that makes progress goes on.
        std::chrono::milliseconds idle{60000};
    };

    ApiClient(QString baseUrl, QString token);
    ~ApiClient();
    ApiClient(const ApiClient&) = delete;
    ApiClient& operator=(const ApiClient&) = delete;

    const QString& baseUrl() const { return m_baseUrl; }
    const QString& token() const { return m_token; }
    // Shorter limits for tests; the defaults are the product's.
    void setLimits(Limits limits) { m_limits = limits; }

    // Signs in; on success the reply's "token" becomes this client's token. Gives the reply.
    QCoro::Task<Json> login(QString phone, QString password);
    // Tells the server; an error status is ignored. Empties the token after any reply.
    QCoro::Task<> logout();
    QCoro::Task<SyncResult> sync(qint64 since);
    QCoro::Task<Entry> putEntry(Entry entry);
    QCoro::Task<> deleteEntry(QString id);
    QCoro::Task<Entry> polish(QString id);
    QCoro::Task<Summary> getSummary(QString type, QString key);
    QCoro::Task<Summary> regenerateSummary(QString type, QString key);
    // Uploads the recording at `path`; gives the transcribed text.
    QCoro::Task<QString> transcribe(QString path);
    // True when the server answers 200 within 5 s; never throws.
    QCoro::Task<bool> ping();

    // The URL of a request: the base address (surrounding blanks aside) followed directly by
    // `path`. Throws FormatError when the text is not an http(s) URL.
    QUrl urlFor(const QString& path) const;

    // The reply check: the JSON of a 2xx body, else ApiError. Strict UTF-8 in both cases.
    static Json decode(int status, const QByteArray& body);

private:
    struct Limit;
    QNetworkRequest request(const QString& path, bool json) const;
    // One request with the standard headers: the reply's status and body, whatever the status.
    QCoro::Task<std::pair<int, QByteArray>> exchange(QByteArray method, QString path,
                                                     QByteArray body, Limit limit);
    // exchange() and the reply check.
    QCoro::Task<Json> send(QByteArray method, QString path, QByteArray body, Limit limit);

    // The HTTP client, made at the first request: a client that is never asked anything (the
    // one made at start, before the first paint) costs nothing.
    QNetworkAccessManager& client();

    QString m_baseUrl;
    QString m_token;
    Limits m_limits;
    std::unique_ptr<QNetworkAccessManager> m_client;
};

// One path segment, percent-encoded: ids and keys come from the server too, and must not be able
// to change which endpoint a request reaches. Hex ids and period keys pass unchanged.
QString pathSegment(const QString& segment);

} // namespace velloria
