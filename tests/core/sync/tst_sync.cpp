#include "core/sync/sync.h"

#include "support/stand_in.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QTemporaryDir>
#include <QTest>

using namespace velloria;
using namespace velloria::test;
using server::Fault;
using Kind = server::Fault::Kind;
using namespace std::chrono_literals;

namespace {

Entry saved(const QString& id, const QString& text, const QString& date = "2026-11-10")
{
    Entry e = Entry::empty(date);
    e.id = id;
    return e.copyWith(
        true,
        {.text = text, .polishStatus = "pending", .updatedAt = nowTimestamp(), .deleted = false});
}

// A weekly summary of the ISO week that begins on `monday`.
Summary weekSummary(const QString& id, const QString& key, const QString& monday, qint64 seq = 0)
{
    Summary s;
    s.id = id;
    s.periodType = "week";
    s.periodKey = key;
    s.startDate = monday;
    s.endDate = QDate::fromString(monday, Qt::ISODate).addDays(6).toString(Qt::ISODate);
    s.seq = seq;
    return s;
}

QStringList dirtyIds(LocalDb& db)
{
    QStringList out;
    for (const Entry& e : db.dirtyEntries())
        out << e.id;
    return out;
}

} // namespace

class TestSyncService : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<StandIn> m_server;
    std::shared_ptr<LocalDb> m_db;
    std::shared_ptr<ApiClient> m_api;

    std::shared_ptr<SyncService> sync() { return std::make_shared<SyncService>(m_db, m_api); }
    void run() { await(sync()->syncNow()); }
    // The server's copy of an entry, seen by another device of the same account.
    std::optional<Entry> onServer(const QString& id)
    {
        auto other = std::make_shared<ApiClient>(m_server->url(), m_api->token());
        for (const Entry& e : await(other->sync(0)).entries)
            if (e.id == id) return e;
        return std::nullopt;
    }

private slots:
    void init()
    {
        m_server = std::make_unique<StandIn>([] { return QDate(2026, 12, 16); });
        m_db = LocalDb::open(m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction())));
        m_api = std::make_shared<ApiClient>(m_server->url(), m_server->signIn());
    }
    void cleanup()
    {
        m_api.reset();
        m_db.reset();
        m_server.reset();
        QFile::remove(m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction())));
    }

    void quietRunOnlyPulls();
    void pushStoresTheServersCopy();
    void tombstones_data();
    void tombstones();
    void failureOnTheThirdOfFive();
    void aRefusedEntryHoldsBackNoOther_data();
    void aRefusedEntryHoldsBackNoOther();
    void pulledTombstoneLeavesTheLists();
    void pulledSummaryReplacesItsPeriod();
    void aRenumberedServerIsFollowed();
    void failureWhileStoringPulledRecords();
    void badAnswerStoresNothing();
    void saveDuringPushSurvives();
    void saveDuringPullSurvives();
    void runsAreOneAtATime();
    void anEditElsewhereReplacesASettledDeletion();
};

void TestSyncService::quietRunOnlyPulls()
{
    m_db->setCursor(0);
    run();
    QCOMPARE(m_server->requests(), QStringList{"GET /api/sync?since=0"});
    QCOMPARE(m_db->cursor(), 0);

    // The server's cursor is written back even when nothing came.
    m_server->fail({.path = "/api/sync",
                    .status = 200,
                    .body = R"({"entries":[],"summaries":[],"cursor":41})"});
    run();
    QCOMPARE(m_db->cursor(), 41);
    run();
    QCOMPARE(m_server->requests().last(), "GET /api/sync?since=41");
}

void TestSyncService::pushStoresTheServersCopy()
{
    m_db->upsertEntry(saved("a1", "  多余的   空格。第二句  "));
    run();
    QCOMPARE(m_server->requests().first(), "PUT /api/entries/a1");
    const Entry local = *m_db->entryById("a1");
    QVERIFY(!local.dirty);
    QVERIFY(local.seq > 0);
    QVERIFY(m_db->cursor() >= local.seq); // the push came back in the pull

    // After a polish on the server the next run brings title, subtitle and the new text.
    await(m_api->polish("a1"));
    run();
    const Entry polished = *m_db->entryById("a1");
    QCOMPARE(polished.text, "多余的 空格。第二句");
    QCOMPARE(polished.title, "多余的 空格");
    QCOMPARE(polished.subtitle, "第二句");
    QCOMPARE(polished.polishStatus, "done");
    QVERIFY(!polished.dirty);
    QCOMPARE(*onServer("a1"), polished);
}

void TestSyncService::tombstones_data()
{
    QTest::addColumn<bool>("known");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("settled");
    QTest::newRow("known to the server") << true << 0 << true;
    QTest::newRow("never sent: 404 counts as done") << false << 0 << true;
    QTest::newRow("500: stays dirty") << true << 500 << false;
}

void TestSyncService::tombstones()
{
    QFETCH(bool, known);
    QFETCH(int, status);
    QFETCH(bool, settled);
    Entry e = saved("t1", "要删掉的");
    m_db->upsertEntry(e);
    if (known) run();
    const qint64 cursor = m_db->cursor();
    m_db->upsertEntry(
        m_db->entryById("t1")->copyWith(true, {.updatedAt = nowTimestamp(), .deleted = true}));
    if (status)
        m_server->fail(
            {.path = "/api/entries/t1", .method = "DELETE", .status = status, .body = "down"});

    if (settled) {
        run();
        QVERIFY(m_server->requests().contains("DELETE /api/entries/t1"));
        QVERIFY(m_db->entryById("t1")->deleted);
        QVERIFY(!m_db->entryById("t1")->dirty);
        QVERIFY(m_db->cursor() >= cursor);
        if (known) QVERIFY(onServer("t1")->deleted);
    } else {
        QVERIFY_THROWS_EXCEPTION(ApiError, run());
        QVERIFY(m_db->entryById("t1")->dirty);
        QCOMPARE(m_db->cursor(), cursor);
    }
    QVERIFY(m_db->allEntries().isEmpty());
}

void TestSyncService::failureOnTheThirdOfFive()
{
    for (int i = 1; i <= 5; ++i)
        m_db->upsertEntry(saved(QString("e%1").arg(i), QString("第%1篇").arg(i)));
    m_db->setCursor(7);
    m_server->fail({.path = "/api/entries/e3", .status = 500, .body = "oops"});
    try {
        run();
        QFAIL("the run survived a failing push");
    } catch (const ApiError& e) {
        QCOMPARE(e.text(), "ApiError(500): oops");
    }
    QCOMPARE(dirtyIds(*m_db), (QStringList{"e3", "e4", "e5"}));
    QCOMPARE(m_db->cursor(), 7);
    QVERIFY(!m_server->requests().join(' ').contains("/api/sync"));

    run(); // the next run sends the rest
    QVERIFY(dirtyIds(*m_db).isEmpty());
}

void TestSyncService::aRefusedEntryHoldsBackNoOther_data()
{
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("aboutTheEntry");
    QTest::newRow("400 bad entry") << 400 << true;
    QTest::newRow("409 conflict") << 409 << true;
    QTest::newRow("413 too large") << 413 << true;
    QTest::newRow("422 unprocessable") << 422 << true;
    // About the request, the account or the server: the run ends as it always did.
    QTest::newRow("403 forbidden") << 403 << false;
    QTest::newRow("429 too many") << 429 << false;
    QTest::newRow("500 server") << 500 << false;
    QTest::newRow("503 unavailable") << 503 << false;
}

// One entry the server will not take never keeps the others from going out, nor the pull from
// coming in; it stays dirty with the server's reason until the user changes it.
void TestSyncService::aRefusedEntryHoldsBackNoOther()
{
    QFETCH(int, status);
    QFETCH(bool, aboutTheEntry);
    for (int i = 1; i <= 3; ++i)
        m_db->upsertEntry(saved(QString("e%1").arg(i), QString("第%1篇").arg(i)));
    m_db->upsertEntry(saved("gone", "删掉的").copyWith(true, {.deleted = true}));
    m_db->setCursor(0);
    m_server->fail({.path = "/api/entries/e2",
                    .method = "PUT",
                    .status = status,
                    .body = R"({"error":"id does not match the rule"})"});
    if (!aboutTheEntry) {
        QVERIFY_THROWS_EXCEPTION(ApiError, run());
        QCOMPARE(dirtyIds(*m_db), (QStringList{"e2", "e3", "gone"}));
        QCOMPARE(m_db->refusal("e2"), std::nullopt);
        return;
    }
    run();
    QCOMPARE(dirtyIds(*m_db), QStringList{"e2"});
    QVERIFY(m_server->requests().join(' ').contains("GET /api/sync?since=0"));
    QVERIFY(m_db->cursor() > 0);
    const std::optional<QString> reason = m_db->refusal("e2");
    QVERIFY(reason);
    QVERIFY2(reason->contains("id does not match the rule"), qPrintable(*reason));
    QVERIFY2(reason->contains(QString::number(status)), qPrintable(*reason));
    QCOMPARE(m_db->refusal("e1"), std::nullopt);

    // Offered again at the next run, and taken once the server takes it.
    run();
    QCOMPARE(dirtyIds(*m_db), QStringList{});
    QCOMPARE(m_db->refusal("e2"), std::nullopt);

    // Changing a refused entry drops what was said of the old one.
    m_server->fail({.path = "/api/entries/e1", .method = "PUT", .status = status});
    m_db->upsertEntry(saved("e1", "改过的"));
    run();
    QVERIFY(m_db->refusal("e1"));
    QVERIFY(m_db->refusal("e1")->startsWith(QString::number(status)));
    m_db->upsertEntry(saved("e1", "再改一次"));
    QCOMPARE(m_db->refusal("e1"), std::nullopt);
}

void TestSyncService::pulledTombstoneLeavesTheLists()
{
    m_db->upsertEntry(saved("p1", "别的设备会删掉它"));
    run();
    QCOMPARE(m_db->allEntries().size(), 1);
    await(std::make_shared<ApiClient>(m_server->url(), m_api->token())->deleteEntry("p1"));
    run();
    QVERIFY(m_db->allEntries().isEmpty());
    QVERIFY(m_db->entryById("p1")->deleted);
    QVERIFY(!m_db->entryById("p1")->dirty);
}

void TestSyncService::pulledSummaryReplacesItsPeriod()
{
    m_db->upsertSummary(weekSummary("local-old", "2026-W46", "2026-11-09"));
    m_db->upsertEntry(saved("w1", "十一月的一周。", "2026-11-10"));
    run(); // the week is past on the server's calendar: its summary comes with the pull

    const QList<Summary> all = m_db->allSummaries();
    QStringList periods;
    for (const Summary& s : all)
        periods << s.periodType + "/" + s.periodKey;
    periods.sort();
    QCOMPARE(periods, (QStringList{"month/2026-11", "week/2026-W46"}));
    for (const Summary& s : all)
        QVERIFY(s.id != "local-old");
}

// The sequence numbers are the server's to hand out; a server that renumbers (a restore, a
// migration) is followed, not second-guessed: its lower numbers replace what is stored.
void TestSyncService::aRenumberedServerIsFollowed()
{
    Summary before = weekSummary("s-1", "2026-W46", "2026-11-09", 65);
    before.content = "恢复前";
    m_db->upsertSummary(before);
    Entry stored = saved("r", "恢复前").copyWith(false);
    stored.seq = 70;
    m_db->upsertEntry(stored);
    Summary after = weekSummary("s-2", "2026-W46", "2026-11-09", 3);
    after.content = "恢复后";

    const Json reply{
        {"entries",
         Json::array(
             {{{"id", "r"}, {"entry_date", "2026-11-10"}, {"text", "恢复后"}, {"seq", 4}}})},
        {"summaries", Json::array({{{"id", "s-2"},
                                    {"period_type", "week"},
                                    {"period_key", "2026-W46"},
                                    {"start_date", "2026-11-09"},
                                    {"end_date", "2026-11-15"},
                                    {"content", "恢复后"},
                                    {"seq", 3}}})},
        {"cursor", 4}};
    m_server->fail({.path = "/api/sync", .status = 200, .body = reply.dump()});
    run();

    QCOMPARE(m_db->entryById("r")->text, "恢复后");
    QCOMPARE(m_db->entryById("r")->seq, 4);
    QCOMPARE(m_db->allSummaries().size(), 1);
    QCOMPARE(m_db->allSummaries()[0].content, "恢复后");
    QCOMPARE(m_db->cursor(), 4);
}

void TestSyncService::failureWhileStoringPulledRecords()
{
    auto other = std::make_shared<ApiClient>(m_server->url(), m_api->token());
    for (const char* id : {"r1", "r2", "r3"})
        await(other->putEntry(saved(id, "别处写的", "2026-12-16"))); // no past period: no summaries
    {
        SQLite::Database raw(m_db->path().toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON entries WHEN NEW.id = 'r2' "
                 "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    }
    try {
        run();
        QFAIL("the run survived a failing write");
    } catch (const DbError& e) {
        QVERIFY(QString(e.what()).contains("disk says no"));
    }
    QVERIFY(m_db->entryById("r1"));
    QVERIFY(!m_db->entryById("r2"));
    QCOMPARE(m_db->cursor(), 0);
    {
        SQLite::Database raw(m_db->path().toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("DROP TRIGGER refuse");
    }
    run();
    QVERIFY(m_db->entryById("r2") && m_db->entryById("r3"));
    QCOMPARE(m_db->cursor(), 3);
    QCOMPARE(m_server->requests().last(), "GET /api/sync?since=0"); // the same range again
}

void TestSyncService::badAnswerStoresNothing()
{
    m_server->fail({.path = "/api/sync",
                    .status = 200,
                    .body = R"({"entries":[{"id":"x","entry_date":"2026-01-01"},)"
                            R"({"id":"y","entry_date":"2026-01-02","seq":1.5}],)"
                            R"("summaries":[],"cursor":9})"});
    QVERIFY_THROWS_EXCEPTION(TypeError, run());
    QVERIFY(!m_db->entryById("x"));
    QCOMPARE(m_db->cursor(), 0);
}

// A save that lands while the server holds the PUT reply back must not be overwritten by it.
void TestSyncService::saveDuringPushSurvives()
{
    m_db->upsertEntry(saved("s1", "第一稿"));
    m_server->fail({.path = "/api/entries/s1", .kind = Kind::Delay, .delay = 400ms});
    auto runner = sync();
    auto task = runner->syncNow();
    QVERIFY(spinUntil([&] { return m_server->requests().contains("PUT /api/entries/s1"); }));
    const Entry second = m_db->entryById("s1")->copyWith(
        true, {.text = "第二稿", .polishStatus = "pending", .updatedAt = nowTimestamp()});
    m_db->upsertEntry(second);
    await(std::move(task));

    QCOMPARE(*m_db->entryById("s1"), second); // still the user's text, still dirty
    QCOMPARE(onServer("s1")->text, "第一稿");
    run();
    QCOMPARE(m_db->entryById("s1")->text, "第二稿");
    QVERIFY(!m_db->entryById("s1")->dirty);
    QCOMPARE(onServer("s1")->text, "第二稿");
}

// The same while the pull is held back: the pulled (older) copy must not replace the save.
void TestSyncService::saveDuringPullSurvives()
{
    m_db->upsertEntry(saved("s2", "旧的"));
    run();
    const qint64 cursor = m_db->cursor();
    // Another device changes it, so the next pull carries it.
    auto other = std::make_shared<ApiClient>(m_server->url(), m_api->token());
    await(other->putEntry(saved("s2", "另一台设备")));

    m_server->fail({.path = "/api/sync", .kind = Kind::Delay, .delay = 400ms});
    auto runner = sync();
    auto task = runner->syncNow();
    QVERIFY(spinUntil([&] { return m_server->requests().last().startsWith("GET /api/sync"); }));
    const Entry mine = m_db->entryById("s2")->copyWith(
        true, {.text = "我刚写的", .polishStatus = "pending", .updatedAt = nowTimestamp()});
    m_db->upsertEntry(mine);
    await(std::move(task));

    QCOMPARE(*m_db->entryById("s2"), mine);
    QVERIFY(m_db->cursor() > cursor);
    run();
    QCOMPARE(onServer("s2")->text, "我刚写的");
    QVERIFY(!m_db->entryById("s2")->dirty);
}

// Runs over one queue never overlap. Requests made while a run is under way share one
// follow-up run, which starts after it and picks up what was saved meanwhile; each caller's wait
// ends with the run that covers its request, and shares that run's outcome.
void TestSyncService::runsAreOneAtATime()
{
    auto queue = std::make_shared<SyncQueue>();
    auto first = std::make_shared<SyncService>(m_db, m_api, queue);
    auto second = std::make_shared<SyncService>(m_db, m_api, queue);
    m_server->fail({.path = "/api/sync", .kind = Kind::Delay, .delay = 400ms});
    auto a = first->syncNow();
    QVERIFY(spinUntil([&] { return m_server->requests().size() == 1; }));

    m_db->upsertEntry(saved("late", "运行中保存的"));
    auto b = second->syncNow();
    auto c = first->syncNow();
    m_server->fail({.path = "/api/sync", .status = 503, .body = "busy"}); // the follow-up's pull
    spinUntil([] { return false; }, 150);
    QCOMPARE(m_server->requests(), QStringList{"GET /api/sync?since=0"}); // nothing overlapped

    await(std::move(a));
    QVERIFY(!b.isReady() && !c.isReady()); // their run began only now
    for (auto* follower : {&b, &c}) {
        try {
            await(std::move(*follower));
            QFAIL("the follow-up's failure did not reach its caller");
        } catch (const ApiError& e) {
            QCOMPARE(e.status, 503);
        }
    }
    QCOMPARE(m_server->requests(), (QStringList{"GET /api/sync?since=0", "PUT /api/entries/late",
                                                "GET /api/sync?since=0"}));
    QVERIFY(!m_db->entryById("late")->dirty);
}

// The server's copy replaces the local row, also a deletion settled here: an edit made on
// another device after the deletion brings the entry back, as that device's user intended.
void TestSyncService::anEditElsewhereReplacesASettledDeletion()
{
    Entry gone = saved("z1", "删掉了");
    m_db->upsertEntry(gone);
    run();
    m_db->upsertEntry(m_db->entryById("z1")->copyWith(true, {.deleted = true}));
    run(); // the deletion went out and is settled here
    QVERIFY(!m_db->entryById("z1")->dirty);
    QVERIFY(onServer("z1")->deleted);
    auto elsewhere = std::make_shared<ApiClient>(m_server->url(), m_api->token());
    await(elsewhere->putEntry(gone.copyWith(true, {.text = "另一台设备又写了"})));

    run();
    QCOMPARE(m_db->entryById("z1")->text, "另一台设备又写了");
    QVERIFY(!m_db->entryById("z1")->deleted);
    QCOMPARE(m_db->allEntries().size(), 1);
}

QTEST_GUILESS_MAIN(TestSyncService)
#include "tst_sync.moc"
