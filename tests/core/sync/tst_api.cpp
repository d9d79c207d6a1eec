/*
 * Exercises ApiClient over real HTTP on the loopback address and checks the requests it sends, the
 * values it returns, the exceptions it throws and what happens to its token. Before each test a
 * fresh StandIn server is started, signed in to and given the entry e1; tests then inject a Fault
 * for a path, run an operation and look at the outcome. operations() and pathOf() share the same
 * keys, so one data table can drive every operation through the same failure. Where exact bytes,
 * slow dripping or TLS matter, a test sets up its own QTcpServer or QSslServer instead.
 */
#include "core/sync/api.h"

#include "support/stand_in.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QPointer>
#include <QProcess>
#include <QSslCertificate>
#include <QSslConfiguration>
#include <QSslKey>
#include <QSslServer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QUrl>

using namespace velloria;
using namespace velloria::test;
using server::Fault;
using Kind = server::Fault::Kind;
using namespace std::chrono_literals;

namespace {

// The fixed date 2024-05-01 falls in week 2024-W18, which ends on 2024-05-05, so an entry built
// here belongs to the period that the summary requests ask for.
Entry newEntry(const QString& id, const QString& text = "今天很好。")
{
    Entry e = Entry::empty("2024-05-01");
    e.id = id;
    return e.copyWith(true, {.text = text, .updatedAt = "2024-05-01T10:00:00.000"});
}

// Every operation but ping, run once, for the cases that must fail the same way for all.
using Operation = std::function<QCoro::Task<>(ApiClient&, const QString& recording)>;

// The wrappers drop each result so that all operations fit one signature. They capture nothing,
// and that matters: run() calls a temporary std::function that is gone before a suspended task
// resumes, so a captured value would dangle.
QMap<QString, Operation> operations()
{
    return {
        {"login",
         [](ApiClient& c, const QString&) -> QCoro::Task<> {
             co_await c.login(StandIn::kPhone, StandIn::kPassword);
         }},
        {"logout", [](ApiClient& c, const QString&) -> QCoro::Task<> { co_await c.logout(); }},
        {"sync", [](ApiClient& c, const QString&) -> QCoro::Task<> { co_await c.sync(0); }},
        {"putEntry",
         [](ApiClient& c, const QString&) -> QCoro::Task<> {
             co_await c.putEntry(newEntry("e1"));
         }},
        {"deleteEntry",
         [](ApiClient& c, const QString&) -> QCoro::Task<> { co_await c.deleteEntry("e1"); }},
        {"polish", [](ApiClient& c, const QString&) -> QCoro::Task<> { co_await c.polish("e1"); }},
        {"getSummary",
         [](ApiClient& c, const QString&) -> QCoro::Task<> {
             co_await c.getSummary("week", "2024-W18");
         }},
        {"regenerateSummary",
         [](ApiClient& c, const QString&) -> QCoro::Task<> {
             co_await c.regenerateSummary("week", "2024-W18");
         }},
        {"transcribe",
         [](ApiClient& c, const QString& recording) -> QCoro::Task<> {
             co_await c.transcribe(recording);
         }},
    };
}

// Gives the path on which a test injects its fault, so the ids here must match the arguments used
// in operations(). putEntry and deleteEntry share a path because they differ only in the HTTP
// method. An unknown key gives an empty string.
QString pathOf(const QString& op)
{
    static const QMap<QString, QString> paths{
        {"login", "/api/auth/login"},
        {"logout", "/api/auth/logout"},
        {"sync", "/api/sync"},
        {"putEntry", "/api/entries/e1"},
        {"deleteEntry", "/api/entries/e1"},
        {"polish", "/api/entries/e1/polish"},
        {"getSummary", "/api/summaries/week/2024-W18"},
        {"regenerateSummary", "/api/summaries/week/2024-W18/regenerate"},
        {"transcribe", "/api/voice/transcribe"}};
    return paths.value(op);
}

} // namespace

// Qt calls init() and cleanup() around every test function and every data row, so faults, tokens
// and recorded requests do not leak from one row into the next. Only the recording is shared by
// the whole run.
class TestApiClient : public QObject {
    Q_OBJECT

    std::unique_ptr<StandIn> m_server;
    std::shared_ptr<ApiClient> m_api;
    // The token from init() is kept apart from the client, whose own copy changes on login and
    // logout. Tests use it to build further clients on the same session.
    QString m_token;
    // Holds 2048 bytes once initTestCase() has run; everyRequestOfTheTable() looks for that number
    // in the transcript.
    QTemporaryFile m_recording;

    // Expects a key from operations(). Any other key gives an empty std::function, and calling
    // that throws std::bad_function_call.
    QCoro::Task<> run(const QString& op)
    {
        return operations().value(op)(*m_api, m_recording.fileName());
    }

private slots:
    void initTestCase()
    {
        QVERIFY(m_recording.open());
        m_recording.write(QByteArray(2048, '\x42'));
        // The client receives only the file name, so the bytes must have left this object's write
        // buffer before a transcription reads the file.
        m_recording.flush();
    }
    void init()
    {
        // The server has to come first because both the token and the base URL are taken from it.
        m_server = std::make_unique<StandIn>();
        m_token = m_server->signIn();
        m_api = std::make_shared<ApiClient>(m_server->url(), m_token);
        // The entry and the summary period the operations touch exist.
        await(m_api->putEntry(newEntry("e1")));
    }
    void cleanup()
    {
        // The client goes before the server, so it does not outlive the address it points at.
        m_api.reset();
        m_server.reset();
    }

    void everyRequestOfTheTable();
    void headers();
    void pathSegmentsAreEncoded();
    void loginStoresTheToken();
    void loginFailures();
    void logoutClearsTheTokenOnAnyReply();
    void logoutWithoutConnectionKeepsTheToken();

    void replyCheck_data();
    void replyCheck();
    void badRepliesFailEveryOperation_data();
    void badRepliesFailEveryOperation();
    void everyStatusIsItsOwnOutcome_data();
    void everyStatusIsItsOwnOutcome();
    void timeLimits_data();
    void timeLimits();
    void idleLimit_data();
    void idleLimit();
    void aReplyThatKeepsComingNeverTimesOut();
    void transcribeLimitCoversOnlyTheHead();

    void certificateErrorsFailTheRequest();
    void ping_data();
    void ping();
    void baseUrls();
};

// Runs every operation once against one server, in an order that matters: polish needs the stored
// e2, regeneration is compared with the summary fetched before it, and logout comes last because
// it gives up the token.
void TestApiClient::everyRequestOfTheTable()
{
    const Json reply = await(m_api->login(StandIn::kPhone, StandIn::kPassword));
    QCOMPARE(QString::fromStdString(reply["phone"].get<std::string>()), StandIn::kPhone);

    // Pulling from cursor 0 returns everything stored so far, which is the single entry put by
    // init().
    const SyncResult pulled = await(m_api->sync(0));
    QCOMPARE(pulled.entries.size(), 1);
    QCOMPARE(pulled.entries[0].id, "e1");
    QVERIFY(pulled.cursor >= 1);

    // The blanks around the text must survive storing unchanged. Polishing then removes them,
    // which shows that the polished text comes from the server's reply and not from what was sent.
    const Entry stored = await(m_api->putEntry(newEntry("e2", "  第二篇  ")));
    QCOMPARE(stored.id, "e2");
    QCOMPARE(stored.text, "  第二篇  ");
    QVERIFY(!stored.dirty);

    const Entry polished = await(m_api->polish("e2"));
    QCOMPARE(polished.text, "第二篇");
    QCOMPARE(polished.title, "第二篇");
    QCOMPARE(polished.polishStatus, "done");

    const Summary week = await(m_api->getSummary("week", "2024-W18"));
    QCOMPARE(week.periodKey, "2024-W18");
    QCOMPARE(week.endDate, "2024-05-05");
    const Summary again = await(m_api->regenerateSummary("week", "2024-W18"));
    QCOMPARE(again.periodKey, week.periodKey);
    // A regenerated summary keeps its period but must carry a higher seq than the one it replaces.
    QVERIFY(again.seq > week.seq);

    // The transcript names the size of the upload, so finding 2048 shows that the whole recording
    // arrived.
    QVERIFY(await(m_api->transcribe(m_recording.fileName())).contains("2048"));
    await(m_api->deleteEntry("e2"));
    QVERIFY(await(m_api->ping()));
    await(m_api->logout());
    QCOMPARE(m_api->token(), QString());

    // The comparison covers the complete list in order, so an extra, repeated or missing request
    // fails the test as surely as a wrong path. The first line comes from init().
    const QStringList expected{"PUT /api/entries/e1",
                               "POST /api/auth/login",
                               "GET /api/sync?since=0",
                               "PUT /api/entries/e2",
                               "POST /api/entries/e2/polish",
                               "GET /api/summaries/week/2024-W18",
                               "POST /api/summaries/week/2024-W18/regenerate",
                               "POST /api/voice/transcribe",
                               "DELETE /api/entries/e2",
                               "GET /healthz",
                               "POST /api/auth/logout"};
    QCOMPARE(m_server->requests(), expected);
}

// Covers three ways of sending headers: the standard pair, login without the token, and
// transcription with a multipart type. ping sends neither header.
void TestApiClient::headers()
{
    await(m_api->sync(0));
    QCOMPARE(m_server->header("GET /api/sync", "Authorization"), "Bearer " + m_token);
    QCOMPARE(m_server->header("GET /api/sync", "Content-Type"), "application/json");

    // login never sends the token, even when the client holds one.
    await(m_api->login(StandIn::kPhone, StandIn::kPassword));
    QVERIFY(m_server->header("POST /api/auth/login", "Authorization").isNull());
    QCOMPARE(m_server->header("POST /api/auth/login", "Content-Type"), "application/json");

    // transcription: multipart, and the bearer header even with an empty token. The stand-in
    // trims header values, so the exact bytes are read off a raw socket.
    {
        QTcpServer raw;
        QVERIFY(raw.listen(QHostAddress::LocalHost));
        QByteArray head;
        connect(&raw, &QTcpServer::newConnection, this, [&] {
            QTcpSocket* s = raw.nextPendingConnection();
            connect(s, &QTcpSocket::readyRead, s, [&, s] {
                head += s->readAll();
                if (head.contains("\r\n\r\n") && !head.contains("HTTP/1.1 401"))
                    s->write("HTTP/1.1 401 Unauthorized\r\nContent-Length: 2\r\n"
                             "Connection: close\r\n\r\nno");
            });
        });
        auto anonymous = std::make_shared<ApiClient>(
            QString("http://127.0.0.1:%1").arg(raw.serverPort()), QString());
        QVERIFY_THROWS_EXCEPTION(ApiError, await(anonymous->transcribe(m_recording.fileName())));
        // Two bytes past the match keep the line break that ends the last header, so a search for
        // a header enclosed in line breaks works even when it stands last.
        const QByteArray headers = head.left(head.indexOf("\r\n\r\n") + 2);
        QVERIFY2(headers.contains("\r\nAuthorization: Bearer \r\n"), headers.constData());
        QVERIFY2(headers.contains("\r\nContent-Type: multipart/form-data; boundary="),
                 headers.constData());
        // The multipart type must replace the JSON type of the other requests, not join it.
        QVERIFY(!headers.contains("application/json"));
        // The part's own headers follow the blank line, in the request body, so these two checks
        // search everything received and not just the header block.
        QVERIFY(head.contains("Content-Disposition: form-data; name=\"file\"; filename=\"" +
                              QFileInfo(m_recording.fileName()).fileName().toUtf8() + "\""));
        QVERIFY(head.contains("Content-Type: application/octet-stream"));
    }
    auto anonymous = std::make_shared<ApiClient>(m_server->url(), QString());

    // With an empty token the standard headers carry only the content type.
    QVERIFY_THROWS_EXCEPTION(ApiError, await(anonymous->sync(0)));
    // Here the header is left out altogether, unlike in transcription, which sends the word Bearer
    // with nothing after it.
    QVERIFY(m_server->header("GET /api/sync", "Authorization").isNull());
    QCOMPARE(m_server->header("GET /api/sync", "Content-Type"), "application/json");

    // This client does hold a token, so the missing header shows that ping leaves it out on
    // purpose and not for want of one.
    await(m_api->ping());
    QVERIFY(m_server->header("GET /healthz", "Authorization").isNull());
    QVERIFY(m_server->header("GET /healthz", "Content-Type").isNull());
}

void TestApiClient::pathSegmentsAreEncoded()
{
    // An id that arrived from a server must not steer the request to another endpoint.
    QVERIFY_THROWS_EXCEPTION(ApiError, await(m_api->deleteEntry("../auth/logout")));
    // Both arguments become path segments, so the kind needs the same escaping as the period key.
    // With bare slashes the dots would climb out of the summaries path.
    QVERIFY_THROWS_EXCEPTION(ApiError, await(m_api->getSummary("week/../../auth", "logout")));
    QVERIFY(m_server->requests().contains("DELETE /api/entries/..%2Fauth%2Flogout"));
    QVERIFY(!m_server->requests().join('\n').contains("POST /api/auth/logout"));
    await(m_api->sync(0)); // the token still works: nothing signed it out

    try {
        // Unescaped, the question mark would start a query and everything after the hash would
        // never be sent. The 404 and the recorded path below show that the id travelled whole, as
        // one segment.
        await(m_api->polish("no such id?x=1#y"));
        QFAIL("polishing an unknown entry succeeded");
    } catch (const ApiError& e) {
        QCOMPARE(e.status, 404);
    }
    QVERIFY(m_server->requests().contains("POST /api/entries/no%20such%20id%3Fx%3D1%23y/polish"));
}

// Starts without a token, so the sync at the end can succeed only with the one that login took
// from the reply.
void TestApiClient::loginStoresTheToken()
{
    auto fresh = std::make_shared<ApiClient>(m_server->url(), QString());
    const Json reply = await(fresh->login(StandIn::kPhone, StandIn::kPassword));
    QCOMPARE(fresh->token(), QString::fromStdString(reply["token"].get<std::string>()));
    QCOMPARE(fresh->token().size(), 64);
    await(fresh->sync(0));
}

// A sign-in that fails in any of these ways must leave the earlier token in place, so the client
// starts with "old" and still holds it at the end.
void TestApiClient::loginFailures()
{
    auto fresh = std::make_shared<ApiClient>(m_server->url(), "old");
    try {
        await(fresh->login(StandIn::kPhone, "wrong"));
        QFAIL("a wrong password signed in");
    } catch (const ApiError& e) {
        QCOMPARE(e.status, 401);
    }
    QCOMPARE(fresh->token(), "old");

    // The next three replies are valid JSON with status 200 but hold no usable token: the key is
    // missing, its value is a number, or the reply is an array. They fail as TypeError, while text
    // that cannot be parsed is a FormatError.
    m_server->fail({.path = "/api/auth/login", .status = 200, .body = R"({"phone":"1"})"});
    QVERIFY_THROWS_EXCEPTION(TypeError, await(fresh->login(StandIn::kPhone, StandIn::kPassword)));
    m_server->fail({.path = "/api/auth/login", .status = 200, .body = R"({"token":5})"});
    QVERIFY_THROWS_EXCEPTION(TypeError, await(fresh->login(StandIn::kPhone, StandIn::kPassword)));
    m_server->fail({.path = "/api/auth/login", .status = 200, .body = R"(["token"])"});
    QVERIFY_THROWS_EXCEPTION(TypeError, await(fresh->login(StandIn::kPhone, StandIn::kPassword)));
    QCOMPARE(fresh->token(), "old");
}

// Any answer ends the session on the client's side, even a 503. The second half checks the
// ordinary case, in which the server revokes the token as well.
void TestApiClient::logoutClearsTheTokenOnAnyReply()
{
    m_server->fail({.path = "/api/auth/logout", .status = 503, .body = "maintenance"});
    await(m_api->logout());
    QCOMPARE(m_api->token(), QString());

    // m_api has already dropped its token, so a second client with the same one is needed to reach
    // the server's real logout.
    auto other = std::make_shared<ApiClient>(m_server->url(), m_token);
    await(other->logout());
    QCOMPARE(other->token(), QString());
    try { // the token is revoked on the server
        await(std::make_shared<ApiClient>(m_server->url(), m_token)->sync(0));
        QFAIL("a revoked token still works");
    } catch (const ApiError& e) {
        QCOMPARE(e.status, 401);
    }
}

void TestApiClient::logoutWithoutConnectionKeepsTheToken()
{
    // The address must be copied out before the server is destroyed. With no reply at all there is
    // no sign that the session ended, so the client keeps its token.
    const QString url = m_server->url();
    m_server.reset(); // nobody listens there any more
    auto api = std::make_shared<ApiClient>(url, "keep-me");
    QVERIFY_THROWS_EXCEPTION(ConnectionError, await(api->logout()));
    QCOMPARE(api->token(), "keep-me");
}

// The rows fix the order of the checks in decode(). Invalid UTF-8 is a format error whatever the
// status, then a status outside 200 to 299 is an ApiError, and only then must the body parse as
// JSON. So an empty body is a format error with 204 but an ApiError with 199.
void TestApiClient::replyCheck_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<QString>("outcome"); // "json", "api", "format"
    QTest::addColumn<QString>("text");

    QTest::newRow("200 object") << 200 << QByteArray(R"({"a":1})") << "json"
                                << R"({"a":1})";
    QTest::newRow("299 array") << 299 << QByteArray("[1]") << "json"
                               << "[1]";
    QTest::newRow("200 declared latin1 but UTF-8")
        << 200 << QByteArray("\"\xe4\xbb\x8a\"") << "json"
        << "\"今\"";
    QTest::newRow("200 empty") << 200 << QByteArray() << "format"
                               << "";
    QTest::newRow("204 empty") << 204 << QByteArray() << "format"
                               << "";
    QTest::newRow("200 not JSON") << 200 << QByteArray("<html>") << "format"
                                  << "";
    // This row and the next three hold malformed UTF-8 of different sorts. Decoding must reject
    // them and not slip in replacement characters, which would still give a valid JSON string in
    // some of them.
    QTest::newRow("200 not UTF-8") << 200 << QByteArray("\"\xff\"") << "format"
                                   << "";
    QTest::newRow("200 overlong UTF-8") << 200 << QByteArray("\"\xc0\xaf\"") << "format"
                                        << "";
    QTest::newRow("200 surrogate in UTF-8") << 200 << QByteArray("\"\xed\xa0\x80\"") << "format"
                                            << "";
    QTest::newRow("200 cut in a character") << 200 << QByteArray("\"\xe4\xbd") << "format"
                                            << "";
    QTest::newRow("500 oops") << 500 << QByteArray("oops") << "api"
                              << "ApiError(500): oops";
    QTest::newRow("404 JSON body") << 404 << QByteArray(R"({"error":"no"})") << "api"
                                   << R"(ApiError(404): {"error":"no"})";
    QTest::newRow("300") << 300 << QByteArray("moved") << "api"
                         << "ApiError(300): moved";
    QTest::newRow("199") << 199 << QByteArray() << "api"
                         << "ApiError(199): ";
    QTest::newRow("401 Chinese") << 401 << QByteArray("\xe6\x9c\xaa\xe7\x99\xbb\xe5\xbd\x95")
                                 << "api"
                                 << "ApiError(401): 未登录";
    QTest::newRow("500 not UTF-8") << 500 << QByteArray("\xfe\xff") << "format"
                                   << "";
    // The length is given because a plain literal would end at the NUL. The expected text is
    // joined from pieces for the same reason.
    QTest::newRow("500 with a NUL")
        << 500 << QByteArray("a\0b", 3) << "api" << QString("ApiError(500): a") + QChar(0) + "b";
}

// Each way out of decode() compares its own name with the expected outcome, so a row fails when it
// returns or throws the wrong kind, not only when the text differs.
void TestApiClient::replyCheck()
{
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    QFETCH(QString, outcome);
    QFETCH(QString, text);
    try {
        const Json value = ApiClient::decode(status, body);
        QCOMPARE(outcome, "json");
        QCOMPARE(QString::fromStdString(value.dump()), text);
    } catch (const ApiError& e) {
        QCOMPARE(outcome, "api");
        QCOMPARE(e.status, status);
        QCOMPARE(e.text(), text);
        // what() returns a C string that stops at the first NUL, so the row with a NUL can be
        // compared through text() only.
        if (!text.contains(QChar(0))) QCOMPARE(QString::fromUtf8(e.what()), text);
    } catch (const FormatError&) {
        QCOMPARE(outcome, "format");
    }
}

void TestApiClient::badRepliesFailEveryOperation_data()
{
    QTest::addColumn<QString>("op");
    // Holds either a Kind cast to int or a negative number standing for a fault with that status,
    // such as -502 for a non-UTF-8 body sent with status 502. The test function translates it
    // back, so a new negative code needs a branch there too.
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("error");
    for (const QString& op : operations().keys()) {
        const QByteArray name = op.toUtf8();
        // The server answered a sign-out: whatever it said, the token is given up.
        const QString unreadable = op == "logout" ? "none" : "format";
        QTest::newRow(name + ": empty 2xx") << op << int(Kind::Empty) << unreadable;
        QTest::newRow(name + ": 204") << op << -204 << unreadable;
        QTest::newRow(name + ": non-UTF-8 error body") << op << -502 << unreadable;
        QTest::newRow(name + ": dropped connection") << op << int(Kind::Drop) << "connection";
        QTest::newRow(name + ": 500") << op << -500 << (op == "logout" ? "none" : "api");
    }
}

// Logout differs from the rest. A dropped connection is thrown and the token stays, whereas an
// empty, unreadable or 500 reply ends quietly with the token cleared.
void TestApiClient::badRepliesFailEveryOperation()
{
    QFETCH(QString, op);
    QFETCH(int, kind);
    QFETCH(QString, error);
    Fault f{.path = pathOf(op).toStdString()};
    if (kind == -204) {
        f.kind = Kind::Empty;
        f.status = 204;
    } else if (kind == -502) {
        f.kind = Kind::NonUtf8;
        f.status = 502;
    } else if (kind == -500) {
        f.kind = Kind::Status;
        f.status = 500;
        f.body = "oops";
    } else {
        f.kind = Kind(kind);
    }
    m_server->fail(f);
    const QString tokenBefore = m_api->token();

    QString caught = "none";
    try {
        await(run(op));
    } catch (const ApiError& e) {
        caught = "api";
        // Of the rows, only the 500 one reaches this handler, so its fixed text can be checked
        // here.
        QCOMPARE(e.text(), "ApiError(500): oops");
    } catch (const FormatError&) {
        caught = "format";
    } catch (const ConnectionError&) {
        caught = "connection";
    }
    QCOMPARE(caught, error);
    if (op == "logout") // a failed sign-out keeps the token; a refused one clears it
        QCOMPARE(m_api->token(), caught == "none" ? QString() : tokenBefore);
}

// Qt files some statuses under its own error codes (400 and 418 as protocol errors, 407 as a
// proxy error). A reply that carries a status is that status's outcome, never "no connection".
void TestApiClient::everyStatusIsItsOwnOutcome_data()
{
    QTest::addColumn<QString>("op");
    QTest::addColumn<int>("status");
    for (const QString& op : operations().keys())
        for (int status : {400, 407, 418, 500})
            QTest::newRow(qPrintable(QString("%1: %2").arg(op).arg(status))) << op << status;
}

// Logout is the one operation that may return normally here. The check after run() fails any other
// operation that swallows the status, and the one in the handler fails a logout that throws.
void TestApiClient::everyStatusIsItsOwnOutcome()
{
    QFETCH(QString, op);
    QFETCH(int, status);
    m_server->fail({.path = pathOf(op).toStdString(), .status = status, .body = "nein"});
    try {
        await(run(op));
        QCOMPARE(op, "logout");
        QCOMPARE(m_api->token(), QString()); // any reply to a sign-out clears the token
    } catch (const ApiError& e) {
        QVERIFY(op != "logout");
        QCOMPARE(e.status, status);
        QCOMPARE(e.body, "nein");
    }
}

// These five operations and the four in idleLimit_data() together make up operations(); a new
// operation belongs in one of the two lists.
void TestApiClient::timeLimits_data()
{
    QTest::addColumn<QString>("op");
    for (const char* op : {"login", "polish", "getSummary", "regenerateSummary", "transcribe"})
        QTest::newRow(op) << op;
}

void TestApiClient::timeLimits()
{
    QFETCH(QString, op);
    m_api->setLimits({.signIn = 300ms, .slow = 300ms, .ping = 300ms});
    m_server->fail({.path = pathOf(op).toStdString(), .kind = Kind::Delay, .delay = 1200ms});
    const QString tokenBefore = m_api->token();
    QElapsedTimer t;
    t.start();
    QVERIFY_THROWS_EXCEPTION(TimeoutError, await(run(op)));
    // The lower bound leaves 10 ms for timer rounding below the 300 ms limit. The upper bound
    // stays under the 1200 ms delay, so it was the limit that ended the wait and not the late
    // reply.
    QVERIFY2(t.elapsed() >= 290 && t.elapsed() < 1000, qPrintable(QString::number(t.elapsed())));
    // The late reply arrives and changes nothing.
    spinUntil([] { return false; }, 1200);
    QCOMPARE(m_api->token(), tokenBefore);
    await(m_api->sync(0)); // the client still works
}

void TestApiClient::idleLimit_data()
{
    QTest::addColumn<QString>("op");
    for (const char* op : {"logout", "sync", "putEntry", "deleteEntry"})
        QTest::newRow(op) << op;
}

// A server that takes the request and never answers ends the wait after the idle limit.
void TestApiClient::idleLimit()
{
    QFETCH(QString, op);
    m_api->setLimits({.idle = 300ms});
    m_server->fail({.path = pathOf(op).toStdString(), .kind = Kind::Delay, .delay = 1500ms});
    // Matters most for logout: the delayed reply would clear the token if it were still acted on.
    const QString tokenBefore = m_api->token();
    QElapsedTimer t;
    t.start();
    QVERIFY_THROWS_EXCEPTION(TimeoutError, await(run(op)));
    QVERIFY2(t.elapsed() >= 290 && t.elapsed() < 1200, qPrintable(QString::number(t.elapsed())));
    QCOMPARE(m_api->token(), tokenBefore); // a sign-out that got no answer keeps the token
    // Together with the 300 ms already spent, this wait lasts beyond the 1500 ms delay, so the
    // reply has had time to come before the token is checked again.
    spinUntil([] { return false; }, 1500);
    QCOMPARE(m_api->token(), tokenBefore);
}

// A long pull whose bytes keep arriving runs past the idle limit as long as it needs.
void TestApiClient::aReplyThatKeepsComingNeverTimesOut()
{
    QTcpServer raw;
    QVERIFY(raw.listen(QHostAddress::LocalHost));
    // JSON allows blanks after the value, so the padding stretches the transfer without changing
    // the result.
    const QByteArray body = R"({"entries":[],"summaries":[],"cursor":7}                    )";
    QTimer drip;
    // The server owns the socket and may delete it while the timer still runs; the QPointer then
    // turns null and the timer's handler skips the write.
    QPointer<QTcpSocket> socket;
    qsizetype sent = 0;
    connect(&raw, &QTcpServer::newConnection, this, [&] {
        socket = raw.nextPendingConnection();
        connect(socket, &QTcpSocket::readyRead, socket, [&] {
            // An active timer means that the reply has begun, so more request bytes must not send
            // the head a second time.
            if (!socket->readAll().contains("\r\n\r\n") || drip.isActive()) return;
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                          QByteArray::number(body.size()) + "\r\n\r\n");
            drip.start(100);
        });
    });
    connect(&drip, &QTimer::timeout, this, [&] { // 5 bytes every 100 ms: 1.3 s in all
        if (socket) socket->write(body.mid(sent, 5));
        sent += 5;
        if (sent >= body.size()) drip.stop();
    });
    auto api =
        std::make_shared<ApiClient>(QString("http://127.0.0.1:%1").arg(raw.serverPort()), m_token);
    api->setLimits({.idle = 300ms});
    QElapsedTimer t;
    t.start();
    QCOMPARE(await(api->sync(0)).cursor, 7);
    // More than 1000 ms is over three idle limits of 300 ms, so the limit must measure the silence
    // between bytes and not the whole transfer.
    QVERIFY(t.elapsed() > 1000);
}

void TestApiClient::transcribeLimitCoversOnlyTheHead()
{
    // The limit is for the upload and the reply's head; a quick head is enough.
    m_api->setLimits({.signIn = 300ms, .slow = 300ms, .ping = 300ms});
    QVERIFY(await(m_api->transcribe(m_recording.fileName())).contains("字节"));
    // A recording that cannot be opened must surface as an exception and not as an empty
    // transcript.
    QVERIFY_THROWS_EXCEPTION(std::runtime_error,
                             await(m_api->transcribe("/nonexistent/voice_1.m4a")));
}

// A server whose certificate is not trusted is never talked to: the request fails as a
// connection failure and nothing of it reaches the server's handler.
void TestApiClient::certificateErrorsFailTheRequest()
{
    QTemporaryDir dir;
    QProcess openssl;
    // Makes a self-signed certificate, which no trusted authority vouches for. The -nodes option
    // leaves the key unencrypted, so QSslKey can load it without a passphrase. The openssl program
    // must be on the path.
    openssl.start("openssl", {"req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                              "-subj", "/CN=127.0.0.1", "-keyout", dir.filePath("key.pem"), "-out",
                              dir.filePath("cert.pem")});
    QVERIFY(openssl.waitForFinished(30000) && openssl.exitCode() == 0);
    QFile keyFile(dir.filePath("key.pem")), certFile(dir.filePath("cert.pem"));
    QVERIFY(keyFile.open(QIODevice::ReadOnly) && certFile.open(QIODevice::ReadOnly));
    QSslConfiguration tls = QSslConfiguration::defaultConfiguration();
    tls.setPrivateKey(QSslKey(keyFile.readAll(), QSsl::Rsa));
    tls.setLocalCertificate(QSslCertificate(certFile.readAll()));

    QSslServer server;
    server.setSslConfiguration(tls);
    QVERIFY(server.listen(QHostAddress::LocalHost));
    QByteArray received;
    // Unlike newConnection, this signal comes once the socket is in the pending queue, which for
    // QSslServer means after the handshake. Whatever is read here is therefore decrypted request
    // data.
    connect(&server, &QTcpServer::pendingConnectionAvailable, this, [&] {
        QTcpSocket* s = server.nextPendingConnection();
        connect(s, &QTcpSocket::readyRead, s, [&, s] { received += s->readAll(); });
    });

    auto api = std::make_shared<ApiClient>(QString("https://127.0.0.1:%1").arg(server.serverPort()),
                                           "secret-token");
    QVERIFY_THROWS_EXCEPTION(ConnectionError, await(api->sync(0)));
    QVERIFY_THROWS_EXCEPTION(ConnectionError, await(api->login("13900000000", "pw")));
    // ping reports the same failure as false where the other operations throw.
    QVERIFY(!await(api->ping()));
    QVERIFY(!received.contains("secret-token")); // the token never went out
    QVERIFY(received.isEmpty());
}

// A zero in either number column means that no such fault is injected. The 204 row shows that a
// success status other than 200 does not count as up.
void TestApiClient::ping_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<bool>("up");
    QTest::newRow("200") << 0 << 0 << true;
    QTest::newRow("200 with any body") << 200 << 0 << true;
    QTest::newRow("204") << 204 << 0 << false;
    QTest::newRow("503") << 503 << 0 << false;
    QTest::newRow("too slow") << 0 << 1200 << false;
}

// The injected body is not JSON, so the row with 200 passes only if ping judges by status alone.
// In the slow row the 300 ms limit runs out before the 1200 ms delay, and the result is false, not
// a TimeoutError.
void TestApiClient::ping()
{
    QFETCH(int, status);
    QFETCH(int, delayMs);
    m_api->setLimits({.signIn = 300ms, .slow = 300ms, .ping = 300ms});
    if (status) m_server->fail({.path = "/healthz", .status = status, .body = "<html>not json"});
    if (delayMs)
        m_server->fail(
            {.path = "/healthz", .kind = Kind::Delay, .delay = std::chrono::milliseconds(delayMs)});
    QTEST(await(m_api->ping()), "up");
}

void TestApiClient::baseUrls()
{
    // A trailing slash doubles the slash of every path.
    auto slash = std::make_shared<ApiClient>(m_server->url() + "/", m_token);
    // The base and the path are simply joined, so the address keeps both slashes and is not tidied
    // up.
    QCOMPARE(slash->urlFor("/api/sync?since=0").toString(), m_server->url() + "//api/sync?since=0");
    // An address kept as stored, blanks, capitals and one slash included, still reaches it.
    auto stored = std::make_shared<ApiClient>(" " + m_server->url().toUpper() + "/ ", m_token);
    QCOMPARE(await(stored->sync(0)).entries.size(), 1);

    // Covers text without a scheme, an empty string, a scheme other than HTTP, and a missing host.
    // Even logout throws here, although it accepts unreadable replies, because no request could be
    // made.
    for (const QString& bad :
         {QString("not a url"), QString(""), QString("ftp://host"), QString("http://")}) {
        auto api = std::make_shared<ApiClient>(bad, m_token);
        for (const QString& op : operations().keys())
            QVERIFY_THROWS_EXCEPTION(FormatError,
                                     await(operations().value(op)(*api, m_recording.fileName())));
        QVERIFY(!await(api->ping()));
    }
    // The test relies on nothing listening on this loopback port. The address is well formed, so
    // the failure is a ConnectionError and not a FormatError.
    auto nobody = std::make_shared<ApiClient>("http://127.0.0.1:9", m_token);
    QVERIFY(!await(nobody->ping()));
    QVERIFY_THROWS_EXCEPTION(ConnectionError, await(nobody->sync(0)));
}

// Runs the tests under a QCoreApplication, which supplies the event loop for sockets and timers
// without needing a display. The moc include must follow because the Q_OBJECT class is declared in
// a source file.
QTEST_GUILESS_MAIN(TestApiClient)
#include "tst_api.moc"
