#include "core/sync/api.h"

#include <QCoroNetwork>
#include <QCoroSignal>
#include <QFile>
#include <QFileInfo>
#include <QHttpMultiPart>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QTimer>
#include <QUrl>

namespace velloria {

namespace {

const Json& object(const Json& value, const char* what)
{
    if (!value.is_object()) throw TypeError(std::string(what) + " must be a JSON object");
    return value;
}

QUrl parseUrl(const QString& text)
{
    const QUrl url(text, QUrl::StrictMode);
    const QString scheme = url.scheme();
    if (!url.isValid() || url.host().isEmpty() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        throw FormatError("not a server address: " + text.toStdString());
    return url;
}

// Failures below HTTP: the connection was refused, broke or timed out, TLS failed. A reply that
// carries a status but also one of these was cut short. Every other error code Qt gives (content,
// protocol, server and proxy ranges) only restates the status, which decides the outcome.
bool brokeConnection(QNetworkReply::NetworkError e)
{
    const int code = int(e);
    return (code > 0 && code < 100) || e == QNetworkReply::ProtocolFailure;
}

// Emits reached() when a reply has finished, or with `head` also when its status line and
// headers have arrived; timedOut() tells whether a limit ended the wait instead.
class ReplyWatch : public QObject {
    Q_OBJECT
public:
    ReplyWatch(QNetworkReply* reply, bool head)
    {
        connect(reply, &QNetworkReply::finished, this, &ReplyWatch::reached);
        if (head) connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWatch::reached);
        for (QTimer* timer : {&m_whole, &m_idle}) {
            timer->setSingleShot(true);
            timer->setTimerType(Qt::PreciseTimer);
            connect(timer, &QTimer::timeout, this, [this] {
                m_timedOut = true;
                emit reached();
            });
        }
        // Any byte either way shows the exchange is alive.
        connect(reply, &QNetworkReply::uploadProgress, this, &ReplyWatch::moved);
        connect(reply, &QNetworkReply::downloadProgress, this, &ReplyWatch::moved);
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyWatch::moved);
    }
    void limit(std::chrono::milliseconds whole, std::chrono::milliseconds idle)
    {
        if (whole.count() >= 0) m_whole.start(whole);
        if (idle.count() >= 0) m_idle.start(idle);
    }
    bool timedOut() const { return m_timedOut; }
signals:
    void reached();

private:
    void moved()
    {
        if (m_idle.isActive()) m_idle.start();
    }
    QTimer m_whole;
    QTimer m_idle;
    bool m_timedOut = false;
};

} // namespace

// How long a request may take: in all (`whole`), and without a byte moving (`idle`); negative
// means no such limit.
struct ApiClient::Limit {
    std::chrono::milliseconds whole{-1};
    std::chrono::milliseconds idle{-1};
};

namespace {

// Waits until the reply has finished (or has its head). Returns false when a limit passed first;
// the reply then runs on and its late answer is ignored.
QCoro::Task<bool> waitFor(QNetworkReply* reply, std::chrono::milliseconds whole,
                          std::chrono::milliseconds idle, bool head)
{
    if (reply->isFinished() ||
        (head && reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).isValid()))
        co_return true;
    ReplyWatch watch(reply, head);
    watch.limit(whole, idle);
    co_await qCoro(&watch, &ReplyWatch::reached);
    co_return !watch.timedOut();
}

// Reads a finished reply: its status and body, or a ConnectionError when no full answer came.
std::pair<int, QByteArray> finishedReply(QNetworkReply* reply)
{
    if (brokeConnection(reply->error()))
        throw ConnectionError("cannot reach the server: " + reply->errorString().toStdString());
    const QVariant status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        throw ConnectionError("no HTTP answer: " + reply->errorString().toStdString());
    return {status.toInt(), reply->readAll()};
}

// Owns one reply for the length of an operation. A reply still running when the operation ends
// (after a time-out) goes on and deletes itself when its late answer arrives.
class ReplyHandle {
public:
    explicit ReplyHandle(QNetworkReply* reply) : m_reply(reply) {}
    ~ReplyHandle()
    {
        if (m_reply->isFinished())
            m_reply->deleteLater();
        else
            QObject::connect(m_reply, &QNetworkReply::finished, m_reply, &QObject::deleteLater);
    }
    ReplyHandle(const ReplyHandle&) = delete;
    ReplyHandle& operator=(const ReplyHandle&) = delete;
    QNetworkReply* get() const { return m_reply; }

private:
    QNetworkReply* m_reply;
};

std::chrono::milliseconds noLimit()
{
    return std::chrono::milliseconds(-1);
}

} // namespace

QString pathSegment(const QString& segment)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(segment));
}

ApiClient::ApiClient(QString baseUrl, QString token)
    : m_baseUrl(std::move(baseUrl)), m_token(std::move(token))
{}

QNetworkAccessManager& ApiClient::client()
{
    if (!m_client) m_client = std::make_unique<QNetworkAccessManager>();
    return *m_client;
}

ApiClient::~ApiClient() = default;

QUrl ApiClient::urlFor(const QString& path) const
{
    // The stored address may keep blanks around it; a URL never does.
    return parseUrl(m_baseUrl.trimmed() + path);
}

QNetworkRequest ApiClient::request(const QString& path, bool json) const
{
    QNetworkRequest req(urlFor(path));
    if (!m_token.isEmpty()) req.setRawHeader("Authorization", "Bearer " + m_token.toUtf8());
    if (json) req.setRawHeader("Content-Type", "application/json");
    return req;
}

QCoro::Task<std::pair<int, QByteArray>> ApiClient::exchange(QByteArray method, QString path,
                                                            QByteArray body, Limit limit)
{
    auto self = shared_from_this();
    const QNetworkRequest req = request(path, true);
    const ReplyHandle reply(body.isNull() ? client().sendCustomRequest(req, method)
                                          : client().sendCustomRequest(req, method, body));
    if (!co_await waitFor(reply.get(), limit.whole, limit.idle, false))
        throw TimeoutError(limit.whole.count() >= 0 ? "the server did not answer in time"
                                                    : "the server stopped answering");
    co_return finishedReply(reply.get());
}

QCoro::Task<Json> ApiClient::send(QByteArray method, QString path, QByteArray body, Limit limit)
{
    auto self = shared_from_this();
    const auto [status, bytes] =
        co_await exchange(std::move(method), std::move(path), std::move(body), limit);
    co_return decode(status, bytes);
}

QCoro::Task<Json> ApiClient::login(QString phone, QString password)
{
    auto self = shared_from_this();
    Json body = Json::object();
    body["phone"] = phone.toStdString();
    body["password"] = password.toStdString();
    const QByteArray bytes = QByteArray::fromStdString(body.dump());

    QNetworkRequest req(urlFor(QStringLiteral("/api/auth/login")));
    req.setRawHeader("Content-Type", "application/json"); // never the bearer token
    const ReplyHandle reply(client().post(req, bytes));
    if (!co_await waitFor(reply.get(), m_limits.signIn, noLimit(), false))
        throw TimeoutError("the server did not answer the sign-in in time");
    const auto [status, replyBytes] = finishedReply(reply.get());
    Json answer = decode(status, replyBytes);
    object(answer, "the sign-in reply");
    const auto token = answer.find("token");
    if (token == answer.end() || !token->is_string())
        throw TypeError("the sign-in reply has no \"token\" string");
    m_token = QString::fromStdString(token->get<std::string>());
    co_return answer;
}

QCoro::Task<> ApiClient::logout()
{
    auto self = shared_from_this();
    // Whatever the server answers (an error status, a 204, a body that is not JSON), it was
    // reached and the token is given up. Only a failure to reach it keeps the token.
    co_await exchange("POST", QStringLiteral("/api/auth/logout"), QByteArray(""),
                      {.idle = m_limits.idle});
    m_token.clear();
}

QCoro::Task<SyncResult> ApiClient::sync(qint64 since)
{
    auto self = shared_from_this();
    const Json answer = co_await send("GET", QStringLiteral("/api/sync?since=%1").arg(since),
                                      QByteArray(), {.idle = m_limits.idle});
    co_return SyncResult::fromJson(object(answer, "the sync reply"));
}

QCoro::Task<Entry> ApiClient::putEntry(Entry entry)
{
    auto self = shared_from_this();
    const QByteArray body = QByteArray::fromStdString(entry.toServerJson().dump());
    const Json answer =
        co_await send("PUT", QStringLiteral("/api/entries/") + pathSegment(entry.id), body,
                      {.idle = m_limits.idle});
    co_return Entry::fromJson(object(answer, "the stored entry"));
}

QCoro::Task<> ApiClient::deleteEntry(QString id)
{
    auto self = shared_from_this();
    co_await send("DELETE", QStringLiteral("/api/entries/") + pathSegment(id), QByteArray(),
                  {.idle = m_limits.idle});
}

QCoro::Task<Entry> ApiClient::polish(QString id)
{
    auto self = shared_from_this();
    const Json answer =
        co_await send("POST", QStringLiteral("/api/entries/%1/polish").arg(pathSegment(id)),
                      QByteArray(""), {.whole = m_limits.slow});
    co_return Entry::fromJson(object(answer, "the polished entry"));
}

QCoro::Task<Summary> ApiClient::getSummary(QString type, QString key)
{
    auto self = shared_from_this();
    const Json answer = co_await send(
        "GET", QStringLiteral("/api/summaries/%1/%2").arg(pathSegment(type), pathSegment(key)),
        QByteArray(), {.whole = m_limits.slow});
    co_return Summary::fromJson(object(answer, "the summary"));
}

QCoro::Task<Summary> ApiClient::regenerateSummary(QString type, QString key)
{
    auto self = shared_from_this();
    const Json answer = co_await send(
        "POST",
        QStringLiteral("/api/summaries/%1/%2/regenerate").arg(pathSegment(type), pathSegment(key)),
        QByteArray(""), {.whole = m_limits.slow});
    co_return Summary::fromJson(object(answer, "the summary"));
}

QCoro::Task<QString> ApiClient::transcribe(QString path)
{
    auto self = shared_from_this();
    QNetworkRequest req(urlFor(QStringLiteral("/api/voice/transcribe")));
    req.setRawHeader("Authorization", "Bearer " + m_token.toUtf8()); // even when empty

    auto* file = new QFile(path);
    if (!file->open(QIODevice::ReadOnly)) {
        const QString why = file->errorString();
        delete file;
        throw std::runtime_error("cannot read the recording " + path.toStdString() + ": " +
                                 why.toStdString());
    }
    auto* form = new QHttpMultiPart(QHttpMultiPart::FormDataType);
    QHttpPart part;
    QString name = QFileInfo(path).fileName();
    name.replace(QLatin1Char('"'), QStringLiteral("%22"));
    part.setHeader(QNetworkRequest::ContentDispositionHeader,
                   QStringLiteral("form-data; name=\"file\"; filename=\"%1\"").arg(name));
    part.setHeader(QNetworkRequest::ContentTypeHeader, "application/octet-stream");
    part.setBodyDevice(file);
    file->setParent(form);
    form->append(part);

    const ReplyHandle reply(client().post(req, form));
    form->setParent(reply.get());
    // The limit covers the upload and the reply's head; the body is then read without one.
    if (!co_await waitFor(reply.get(), m_limits.slow, noLimit(), true))
        throw TimeoutError("the server did not answer the transcription in time");
    co_await waitFor(reply.get(), noLimit(), noLimit(), false);
    const auto [status, bytes] = finishedReply(reply.get());
    const Json answer = decode(status, bytes);
    const auto text = object(answer, "the transcription").find("text");
    if (text == answer.end() || !text->is_string())
        throw TypeError("the transcription has no \"text\" string");
    co_return QString::fromStdString(text->get<std::string>());
}

QCoro::Task<bool> ApiClient::ping()
{
    auto self = shared_from_this();
    QUrl url;
    try {
        url = urlFor(QStringLiteral("/healthz"));
    } catch (const FormatError&) {
        co_return false;
    }
    const ReplyHandle reply(client().get(QNetworkRequest(url))); // no headers at all
    if (!co_await waitFor(reply.get(), m_limits.ping, noLimit(), false)) co_return false;
    const QVariant status = reply.get()->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    co_return !brokeConnection(reply.get()->error()) && status.toInt() == 200;
}

} // namespace velloria

#include "api.moc"
