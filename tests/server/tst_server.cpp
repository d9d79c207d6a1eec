/*
 * Runs a DiaryServer inside the test process and talks to it over real HTTP on the loopback
 * address; commandLine() also starts the server program itself. Qt Test calls init() and cleanup()
 * around every test function and every data row, so each run has a new server, a fixed "today",
 * two accounts and a token for each. The tests send requests through call(), put() and feed(), and
 * mostly judge the stored state by what the sync feed returns. Database files are named after the
 * test function, so the rows of one data-driven test share a file and must tolerate what earlier
 * rows left there.
 */
#include "demo_diary.h"
#include "diary_server.h"

#include <httplib.h>

#include <SQLiteCpp/SQLiteCpp.h>

#include <QElapsedTimer>
#include <QHostAddress>
#include <QProcess>
#include <QRegularExpression>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

using namespace velloria::server;

namespace {

// Status 0 means that no HTTP answer arrived. The raw body is kept because some answers, such as
// an injected "busy", are not JSON; json then stays null.
struct Answer {
    int status = 0;
    Json json;
    std::string body;
};

// A JSON value as text for comparisons: a string's content, anything else as JSON.
QString v(const Json& j)
{
    // The type is lost here: the number 2 and the string "2" both give "2", and a boolean gives
    // "true" or "false".
    return QString::fromStdString(j.is_string() ? j.get<std::string>() : j.dump());
}

} // namespace

class TestDiaryServer : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so at destruction the server goes first and closes its database before
    // the directory is removed.
    std::unique_ptr<DiaryServer> m_server;
    // Tokens of the sign-ins made in init(). A test that logs out must use a token of its own if
    // it still needs these.
    std::string m_alice, m_bob;

    // Opens a new client for each request, so no connection state passes from one call to the
    // next. An empty token sends no Authorization header at all. Any method other than GET, DELETE
    // and PUT goes out as POST, and a body given with GET is dropped.
    Answer call(const std::string& method, const std::string& path, const std::string& token = {},
                const std::string& body = {})
    {
        httplib::Client client("127.0.0.1", m_server->port());
        httplib::Headers headers;
        if (!token.empty()) headers.emplace("Authorization", "Bearer " + token);
        httplib::Result r =
            method == "GET"      ? client.Get(path, headers)
            : method == "DELETE" ? client.Delete(path, headers, body, "application/json")
            : method == "PUT"    ? client.Put(path, headers, body, "application/json")
                                 : client.Post(path, headers, body, "application/json");
        // Without a response there is nothing to dereference; the default Answer makes a status
        // comparison fail with 0.
        if (!r) return {};
        Answer a{r->status, Json(), r->body};
        try {
            a.json = Json::parse(r->body);
        } catch (...) {
        }
        return a;
    }
    // The id goes into the path unescaped, so it has to be URL-safe. updated_at is the same on
    // each call, which means a second put() of an id differs only in its date and text.
    Answer put(const std::string& token, const std::string& id, const std::string& date,
               const std::string& text)
    {
        Json body{{"entry_date", date}, {"text", text}, {"updated_at", "2024-05-01T10:00:00.000"}};
        return call("PUT", "/api/entries/" + id, token, body.dump());
    }
    // Only the JSON is passed on, so a test that cares about the status uses call(). Pulling the
    // feed is not a pure read: summaries of past periods are written on the way.
    Json feed(const std::string& token, qint64 since = 0)
    {
        return call("GET", "/api/sync?since=" + std::to_string(since), token).json;
    }

private slots:
    void init()
    {
        ServerOptions options;
        // currentTestFunction() leaves out the row's tag, which is why the rows of one test reopen
        // the same file.
        options.dataPath =
            m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction())).toStdString();
        // 4 is the lowest cost bcrypt accepts and keeps the many sign-ins quick. It shows up as
        // "04" in the hash that secretsAreNotStoredInTheClear() looks at.
        options.bcryptCost = 4;
        // The fault door is open for one test only; commandLine() relies on it being shut.
        options.faults = QByteArray(QTest::currentTestFunction()) == "faultsOverHttp";
        // 16 December 2024 is a Monday. The week before it has just ended, while its own week,
        // December and 2024 are still running, and the expected summaries depend on that.
        options.today = [] { return QDate(2024, 12, 16); };
        m_server = std::make_unique<DiaryServer>(options);
        // Port 0 lets the system choose a free port, which call() then reads back through port().
        m_server->start(0);
        m_server->db().setAccount("100", "alice-pw");
        m_server->db().setAccount("200", "bob-pw");
        // A failed sign-in has no token string, so the conversion throws here instead of letting a
        // test go on with an empty token.
        m_alice = call("POST", "/api/auth/login", {}, R"({"phone":"100","password":"alice-pw"})")
                      .json["token"];
        m_bob = call("POST", "/api/auth/login", {}, R"({"phone":"200","password":"bob-pw"})")
                    .json["token"];
    }
    // Lets go of the database before the next row opens it. A test may have reset the pointer
    // already; resetting it again does nothing.
    void cleanup() { m_server.reset(); }

    // Qt Test pairs a slot with the one of the same name ending in _data, and runs it once for
    // each row added there.
    void signIn_data();
    void signIn();
    void everyRequestNeedsALiveToken_data();
    void everyRequestNeedsALiveToken();
    void accountsAreApart();
    void badRequestsChangeNothing_data();
    void badRequestsChangeNothing();
    void feedAndCursor();
    void deletion();
    void summariesGoStaleAndRegenerate();
    void secretsAreNotStoredInTheClear();
    void faultsOverHttp();
    void commandLine();
    void plainHttpHabits_data();
    void plainHttpHabits();
    void demoDiary();
};

void TestDiaryServer::demoDiary()
{
    // A few weeks of polished entries, once; the past weeks are summed up on the first pull.
    const int seeded = seedDemoDiary(m_server->db(), "100", QDate(2024, 12, 16));
    QVERIFY(seeded >= 12);
    // Seeding an account a second time adds nothing and reports 0, so it can be repeated on the
    // same data.
    QCOMPARE(seedDemoDiary(m_server->db(), "100", QDate(2024, 12, 16)), 0);
    const Json changes = feed(m_alice);
    QCOMPARE(int(changes["entries"].size()), seeded);
    for (const Json& e : changes["entries"]) {
        QVERIFY(!e["title"].get<std::string>().empty());
        QVERIFY(e["polish_status"] == "done");
        // ISO dates sort the same as text and as dates. The lower bound, 18 November, is exactly
        // 28 days before the seeding day.
        QVERIFY(e["entry_date"] <= "2024-12-16" && e["entry_date"] >= "2024-11-18");
    }
    QVERIFY(changes["summaries"].size() >= 3); // weeks and November
    QVERIFY(feed(m_bob)["entries"].empty());   // another account is left alone
}

// The rows separate two kinds of refusal: 401 for a well-formed body whose credentials do not
// match, 400 for a body of the wrong shape.
void TestDiaryServer::signIn_data()
{
    QTest::addColumn<QString>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("right") << R"({"phone":"100","password":"alice-pw"})" << 200;
    // This password is valid, but for account 200, so the check has to tie it to the phone. An
    // unknown phone gets the same status, which therefore does not tell whether an account exists.
    QTest::newRow("wrong password") << R"({"phone":"100","password":"bob-pw"})" << 401;
    QTest::newRow("unknown phone") << R"({"phone":"999","password":"alice-pw"})" << 401;
    QTest::newRow("empty password") << R"({"phone":"100","password":""})" << 401;
    // The phone must be a JSON string; the number 100 is not converted.
    QTest::newRow("phone a number") << R"({"phone":100,"password":"alice-pw"})" << 400;
    QTest::newRow("no password") << R"({"phone":"100"})" << 400;
    QTest::newRow("not JSON") << "phone=100" << 400;
}

void TestDiaryServer::signIn()
{
    QFETCH(QString, body);
    QFETCH(int, status);
    const Answer a = call("POST", "/api/auth/login", {}, body.toStdString());
    QCOMPARE(a.status, status);
    if (status == 200) {
        const std::string token = a.json["token"];
        // 64 lowercase hex digits, the text form of 32 bytes.
        QVERIFY(
            QRegularExpression("^[0-9a-f]{64}$").match(QString::fromStdString(token)).hasMatch());
        QVERIFY(token != m_alice); // every sign-in gets its own token
        QCOMPARE(v(a.json["phone"]), "100");
    } else {
        QVERIFY(a.json.contains("error"));
    }
}

// Each row is a method and path that must answer 401 without a valid token, even where the entry
// or period named does not exist.
void TestDiaryServer::everyRequestNeedsALiveToken_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    const QList<QPair<QString, QString>> requests{
        {"POST", "/api/auth/logout"},
        {"GET", "/api/sync?since=0"},
        {"PUT", "/api/entries/e1"},
        {"DELETE", "/api/entries/e1"},
        {"POST", "/api/entries/e1/polish"},
        {"GET", "/api/summaries/week/2024-W18"},
        {"POST", "/api/summaries/week/2024-W18/regenerate"},
        {"POST", "/api/voice/transcribe"}};
    for (const auto& [method, path] : requests)
        QTest::newRow(qPrintable(method + " " + path)) << method << path;
}

void TestDiaryServer::everyRequestNeedsALiveToken()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    // Gives the requests on e1 something they could change, so the last check means something.
    put(m_alice, "e1", "2024-05-01", "写点什么");
    const std::string forged(64, 'a');
    std::string altered = m_alice;
    // Swaps the final hex digit: an ending of 7 becomes 0, and an ending of 0 becomes 1. The token
    // keeps its length and alphabet but always differs from the real one.
    altered.back() = altered.back() == '0' ? '1' : '0';
    // Logging out a second token of the same account shows that a sign-out ends just that token;
    // m_alice still has to work at the end.
    const std::string revoked =
        call("POST", "/api/auth/login", {}, R"({"phone":"100","password":"alice-pw"})")
            .json["token"];
    QCOMPARE(call("POST", "/api/auth/logout", revoked).status, 200);

    // The tokens are absent, made up, one digit off, signed out and too short. Had a PUT slipped
    // through, the text would now be "x".
    for (const std::string& token : {std::string(), forged, altered, revoked, std::string("short")})
        QCOMPARE(call(method.toStdString(), path.toStdString(), token,
                      R"({"entry_date":"2024-05-01","text":"x","updated_at":""})")
                     .status,
                 401);
    // The health check answers without a token.
    QCOMPARE(call("GET", "/healthz").status, 200);
    QCOMPARE(v(feed(m_alice)["entries"][0]["text"]), "写点什么"); // nothing changed
}

void TestDiaryServer::accountsAreApart()
{
    QCOMPARE(put(m_alice, "shared-id", "2024-05-01", "alice 的秘密").status, 200);
    QVERIFY(feed(m_bob)["entries"].empty());
    QVERIFY(feed(m_bob)["summaries"].empty());
    // Another account's entry gives 404, the same as an id that was never stored, so bob cannot
    // learn that it exists.
    QCOMPARE(call("DELETE", "/api/entries/shared-id", m_bob).status, 404);
    QCOMPARE(call("POST", "/api/entries/shared-id/polish", m_bob).status, 404);
    QCOMPARE(call("GET", "/api/summaries/week/2024-W18", m_bob).status, 404);

    // The same id in another account is another entry.
    QCOMPARE(put(m_bob, "shared-id", "2024-05-02", "bob 的").status, 200);
    // Entries are therefore keyed by account and id together; with the id alone, bob's PUT would
    // have replaced alice's row.
    QCOMPARE(v(feed(m_alice)["entries"][0]["text"]), "alice 的秘密");
    QCOMPARE(v(feed(m_alice)["entries"][0]["entry_date"]), "2024-05-01");
    QCOMPARE(feed(m_bob)["entries"].size(), size_t(1));
    QCOMPARE(v(feed(m_bob)["entries"][0]["text"]), "bob 的");
    // 1 and 2 May both lie in week 18, so a summary that gathered entries without regard to the
    // account would pick up bob's text.
    QVERIFY(
        !v(call("GET", "/api/summaries/week/2024-W18", m_alice).json["content"]).contains("bob"));
}

// Each row is sent with alice's valid token, so the refusal comes from the request itself and not
// from the sign-in.
void TestDiaryServer::badRequestsChangeNothing_data()
{
    QTest::addColumn<QString>("method");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::newRow("malformed JSON") << "PUT"
                                    << "/api/entries/e1" << QByteArray("{\"entry_date\":") << 400;
    QTest::newRow("array body") << "PUT"
                                << "/api/entries/e1" << QByteArray("[]") << 400;
    QTest::newRow("text a number")
        << "PUT"
        << "/api/entries/e1"
        << QByteArray(R"({"entry_date":"2024-05-01","text":5,"updated_at":""})") << 400;
    QTest::newRow("no updated_at")
        << "PUT"
        << "/api/entries/e1" << QByteArray(R"({"entry_date":"2024-05-01","text":"x"})") << 400;
    // The byte 0xff never occurs in UTF-8. An ordinary literal is used because a raw one would
    // keep \xff as four characters.
    QTest::newRow("not UTF-8")
        << "PUT"
        << "/api/entries/e1"
        << QByteArray("{\"entry_date\":\"2024-05-01\",\"text\":\"\xff\",\"updated_at\":\"\"}")
        << 400;
    // 2 << 20 is 2,097,152 bytes of text, more than the server takes, hence 413 and not 400.
    QTest::newRow("too large") << "PUT"
                               << "/api/entries/e1"
                               << (R"({"entry_date":"2024-05-01","updated_at":"","text":")" +
                                   QByteArray(2 << 20, 'x') + "\"}")
                               << 413;
    QTest::newRow("period type") << "GET"
                                 << "/api/summaries/day/2024-05-01" << QByteArray() << 400;
    QTest::newRow("week key") << "GET"
                              << "/api/summaries/week/2024-18" << QByteArray() << 400;
    // Well formed but impossible: an ISO year has 52 or 53 weeks. The month 13 row does the same
    // for months.
    QTest::newRow("week 54") << "GET"
                             << "/api/summaries/week/2024-W54" << QByteArray() << 400;
    QTest::newRow("month 13") << "POST"
                              << "/api/summaries/month/2024-13/regenerate" << QByteArray() << 400;
    // The cursor has to be given, and as a whole number from 0 up; the three rows try text, a
    // negative number and no value.
    QTest::newRow("since text") << "GET"
                                << "/api/sync?since=abc" << QByteArray() << 400;
    QTest::newRow("since negative") << "GET"
                                    << "/api/sync?since=-1" << QByteArray() << 400;
    QTest::newRow("since missing") << "GET"
                                   << "/api/sync" << QByteArray() << 400;
    QTest::newRow("transcribe without file") << "POST"
                                             << "/api/voice/transcribe" << QByteArray("{}") << 400;
    QTest::newRow("unknown path") << "GET"
                                  << "/api/nothing" << QByteArray() << 404;
}

void TestDiaryServer::badRequestsChangeNothing()
{
    QFETCH(QString, method);
    QFETCH(QString, path);
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    put(m_alice, "e1", "2024-05-01", "原文");
    // The first pull also writes the summaries of the past week and month. Taking it before the
    // bad request keeps them from looking like a change made by it.
    const Json before = feed(m_alice);
    const Answer a = call(method.toStdString(), path.toStdString(), m_alice, body.toStdString());
    QCOMPARE(a.status, status);
    // Refusals carry a JSON object with an error, including those for an oversized body and an
    // unknown path.
    QVERIFY2(a.json.is_object() && a.json.contains("error"), a.body.c_str());
    // Compares the whole feed as text, cursor included, so even a change that only moved the
    // sequence number would be seen.
    QCOMPARE(v(feed(m_alice)), v(before));
}

void TestDiaryServer::feedAndCursor()
{
    QCOMPARE(v(feed(m_alice, 0)["cursor"]), "0");
    QCOMPARE(v(feed(m_alice, 55)["cursor"]), "55"); // nothing new: the cursor given
    // Dated today, so no finished period contains these entries and no summary takes a sequence
    // number. That is what makes the cursor exactly 2.
    put(m_alice, "a", "2024-12-16", "一");
    put(m_alice, "b", "2024-12-16", "二");
    const Json all = feed(m_alice);
    QCOMPARE(all["entries"].size(), size_t(2));
    QCOMPARE(v(all["cursor"]), "2");
    // The cursor is exclusive: since=1 leaves out a, which has number 1, and returns b with number
    // 2.
    const Json later = feed(m_alice, 1);
    QCOMPARE(later["entries"].size(), size_t(1));
    QCOMPARE(v(later["entries"][0]["id"]), "b");
    QCOMPARE(v(later["cursor"]), "2");
    // Polishing gives the entry a new number, 3, so a client already at cursor 2 receives it again
    // with its title.
    const Json polished = call("POST", "/api/entries/a/polish", m_alice).json;
    QCOMPARE(v(polished["polish_status"]), "done");
    QCOMPARE(v(polished["seq"]), "3");
    QCOMPARE(v(feed(m_alice, 2)["entries"][0]["title"]), "一");
}

void TestDiaryServer::deletion()
{
    // An id never stored is 404, unlike one already deleted, which can be deleted again.
    QCOMPARE(call("DELETE", "/api/entries/never", m_alice).status, 404);
    put(m_alice, "d", "2024-12-16", "会被删");
    QCOMPARE(call("DELETE", "/api/entries/d", m_alice).status, 200);
    QCOMPARE(v(call("DELETE", "/api/entries/d", m_alice).json["ok"]), "true"); // again: still fine
    const Json f = feed(m_alice);
    QCOMPARE(v(f["entries"][0]["deleted"]), "true");
    QCOMPARE(v(f["entries"][0]["text"]), "会被删"); // a tombstone keeps its row
    // To polishing, a deleted entry counts as absent although its row is still in the feed.
    QCOMPARE(call("POST", "/api/entries/d/polish", m_alice).status, 404);
}

void TestDiaryServer::summariesGoStaleAndRegenerate()
{
    QCOMPARE(call("GET", "/api/summaries/week/2024-W18", m_alice).status, 404); // no entries
    put(m_alice, "w", "2024-05-01", "五月一日。劳动节");
    const Json f = feed(m_alice);
    QCOMPARE(f["summaries"].size(), size_t(2)); // week and month are past, the year is not
    // ISO week 18 of 2024 runs from Monday 29 April to Sunday 5 May and so contains the entry of 1
    // May.
    const Answer week = call("GET", "/api/summaries/week/2024-W18", m_alice);
    QCOMPARE(week.status, 200);
    QCOMPARE(v(week.json["start_date"]), "2024-04-29");
    QCOMPARE(v(week.json["end_date"]), "2024-05-05");
    QCOMPARE(v(week.json["stale"]), "false");
    // find() returning 0 means that the content begins with a second-level Markdown heading.
    QVERIFY(week.json["content"].get<std::string>().find("## ") == 0);

    // Same id and date, new text: an edit makes the summaries of the periods containing it out of
    // date.
    put(m_alice, "w", "2024-05-01", "改过了");
    // Being marked stale moves the week and the month past the old cursor, so clients hear of it.
    // The pull reports them as stale and does not rewrite them.
    const Json changed = feed(m_alice, f["cursor"]);
    QCOMPARE(changed["summaries"].size(), size_t(2));
    for (const Json& s : changed["summaries"])
        QCOMPARE(v(s["stale"]), "true");

    const Answer fresh = call("POST", "/api/summaries/week/2024-W18/regenerate", m_alice);
    QCOMPARE(v(fresh.json["stale"]), "false");
    QVERIFY(v(fresh.json["id"]) != v(week.json["id"])); // a stale one is written anew
    QVERIFY(fresh.json["content"].get<std::string>().find("改过了") != std::string::npos);
    const Answer again = call("POST", "/api/summaries/week/2024-W18/regenerate", m_alice);
    QCOMPARE(v(again.json["id"]), v(fresh.json["id"])); // a fresh one keeps its id
    // Even when the id stays, the sequence number rises, so the summary goes out to clients once
    // more.
    QVERIFY(again.json["seq"].get<qint64>() > fresh.json["seq"].get<qint64>());
    const Json feedNow = feed(m_alice, changed["cursor"]);
    // Only the week was regenerated, so the month does not come again, and the replaced week does
    // not appear beside the new one.
    QCOMPARE(feedNow["summaries"].size(), size_t(1));
    QCOMPARE(v(feedNow["summaries"][0]["id"]), v(fresh.json["id"]));
}

void TestDiaryServer::secretsAreNotStoredInTheClear()
{
    // Has to match the file name that init() builds from the test function's name.
    const QString path = m_dir.filePath("secretsAreNotStoredInTheClear.db");
    SQLite::Database db(path.toStdString());
    // The prefix marks a bcrypt hash of cost 4, the value set in init().
    QVERIFY(QString::fromStdString(
                db.execAndGet("SELECT hash FROM accounts WHERE phone='100'").getString())
                .startsWith("$2b$04$"));
    m_server.reset(); // flush the WAL into the file
    QFile f(path);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    QVERIFY(!bytes.contains("alice-pw"));
    QVERIFY(!bytes.contains(QByteArray::fromStdString(m_alice)));
}

void TestDiaryServer::faultsOverHttp()
{
    // With no count given, a fault is used up by one matching request.
    QCOMPARE(
        call("POST", "/_faults", {}, R"({"path":"/api/sync","status":503,"body":"busy"})").status,
        200);
    const Answer a = call("GET", "/api/sync?since=0", m_alice);
    QCOMPARE(a.status, 503);
    QCOMPARE(QString::fromStdString(a.body), "busy");
    QCOMPARE(call("GET", "/api/sync?since=0", m_alice).status, 200); // only the next one
    // The star matches any path below /api/. Of the two faults set here the next request uses one;
    // the other is still waiting when DELETE clears the list, and without that the last request
    // would not get 200.
    QCOMPARE(
        call("POST", "/_faults", {}, "{\"path\":\"/api/*\",\"kind\":\"empty\",\"count\":2}").status,
        200);
    QVERIFY(call("GET", "/api/sync?since=0", m_alice).body.empty());
    QCOMPARE(call("POST", "/_faults", {}, R"({"kind":"status"})").status, 400);
    QCOMPARE(call("DELETE", "/_faults").status, 200);
    QCOMPARE(call("GET", "/api/sync?since=0", m_alice).status, 200);
}

// The requests are written out by hand because an HTTP client library would tidy away the very
// habits tested here. %1 stands for the token, filled in by the test.
void TestDiaryServer::plainHttpHabits_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");
    const QByteArray bearer = "Authorization: Bearer %1\r\n";
    // HTTP/1.1: no Content-Length and no chunks means no body, answered at once.
    QTest::newRow("POST without a length")
        << "POST /api/auth/logout HTTP/1.1\r\nHost: x\r\n" + bearer + "\r\n"
        << QByteArray("200");
    // 404 for the missing entry shows that the request got past the token check without waiting
    // for a body.
    QTest::newRow("DELETE without a length")
        << "DELETE /api/entries/none HTTP/1.1\r\nHost: x\r\n" + bearer + "\r\n"
        << QByteArray("404");
    // An address with a trailing slash doubles the slash of the path.
    QTest::newRow("doubled slash")
        << "GET //api/sync?since=0 HTTP/1.1\r\nHost: x\r\n" + bearer + "\r\n"
        << QByteArray("200");
}

void TestDiaryServer::plainHttpHabits()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    QTcpSocket s;
    s.connectToHost(QHostAddress::LocalHost, quint16(m_server->port()));
    QVERIFY(s.waitForConnected(2000));
    s.write(QString::fromUtf8(request).arg(QString::fromStdString(m_alice)).toUtf8());
    QElapsedTimer t;
    t.start();
    QByteArray answer;
    // Reads up to the blank line that ends the headers. Waiting for the connection to close would
    // not do, as HTTP/1.1 may keep it open.
    while (!answer.contains("\r\n\r\n") && t.elapsed() < 3000 && s.waitForReadyRead(3000))
        answer += s.readAll();
    QVERIFY2(answer.startsWith("HTTP/1.1 " + status), answer.constData());
    // A server that waited for a body nobody sends would answer only after its read timeout, so
    // the right status alone is not enough.
    QVERIFY(t.elapsed() < 1000);
}

void TestDiaryServer::commandLine()
{
    // Without --faults the fault door does not exist.
    QCOMPARE(call("POST", "/_faults", {}, R"({"path":"/healthz"})").status, 404);

    QProcess help;
    help.start(VELLORIA_SERVER_BIN, {"--help"});
    QVERIFY(help.waitForFinished());
    const QString usage = help.readAllStandardOutput();
    for (const char* option : {"--port", "--data", "--add-account", "--demo", "--host"})
        QVERIFY2(usage.contains(option), option);

    const QString data = m_dir.filePath("cli.db");
    QProcess add;
    add.start(VELLORIA_SERVER_BIN, {"--data", data, "--bcrypt-cost", "4", "--add-account", "300"});
    // The password goes in on standard input and so never appears among the program's arguments.
    // The newline ends it and is not part of it, as the sign-in below shows.
    add.write("cli-pw\n");
    add.closeWriteChannel();
    QVERIFY(add.waitForFinished());
    QCOMPARE(add.exitCode(), 0);

    // Uses the same database file as the run before, so account 300 must still be there
    // afterwards.
    QProcess demo;
    demo.start(VELLORIA_SERVER_BIN,
               {"--data", data, "--bcrypt-cost", "4", "--demo", "--port", "0"});
    QVERIFY(demo.waitForReadyRead(5000));
    const QString line = demo.readLine().trimmed();
    // With --demo the program goes on serving after its first line, so it is stopped by force.
    // Waiting for its end makes sure it has let go of the database opened below.
    demo.kill();
    demo.waitForFinished();
    // Captures a phone of digits and a password of exactly 12 characters without spaces; both are
    // then used to sign in.
    const auto m = QRegularExpression("^demo account: (\\d+) (\\S{12})$").match(line);
    QVERIFY2(m.hasMatch(), qPrintable(line));

    ServerDb db(data.toStdString(), 4);
    QVERIFY(db.signIn("300", "cli-pw"));
    QVERIFY(db.signIn(m.captured(1).toStdString(), m.captured(2).toStdString()));
    QVERIFY(!db.signIn("300", "wrong"));
}

// Runs under QCoreApplication, which sockets and processes need, and so requires no display. The
// moc file is included below because the Q_OBJECT class lives in this .cpp.
QTEST_GUILESS_MAIN(TestDiaryServer)
#include "tst_server.moc"
