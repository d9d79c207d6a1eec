#include "core/store/store.h"

#include "support/stand_in.h"
#include "support/store_probe.h"
#include "writer.h"

#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace velloria;
using namespace velloria::test;
using server::Fault;
using Kind = server::Fault::Kind;
using namespace std::chrono_literals;

namespace {

struct Outcome {
    bool done = false;
    std::exception_ptr error;
};

QCoro::Task<> track(QCoro::Task<> task, std::shared_ptr<Outcome> outcome)
{
    try {
        co_await std::move(task);
    } catch (...) {
        outcome->error = std::current_exception();
    }
    outcome->done = true;
}

// Runs `task` on the event loop for at most `ms`: false when it has not finished by then (it
// runs on, detached). Throws its error.
bool finishes(QCoro::Task<> task, int ms)
{
    auto outcome = std::make_shared<Outcome>();
    track(std::move(task), outcome); // a dropped task runs on by itself
    spinUntil([&] { return outcome->done; }, ms);
    if (outcome->error) std::rethrow_exception(outcome->error);
    return outcome->done;
}

} // namespace

// Random saves, deletions, syncs and re-polishes through the real store against the stand-in
// while it misbehaves. After every step: no saved text is lost, no deleted entry comes back.
// Once the faults stop, one more sync leaves both sides holding the same diary.
class TestSoak : public QObject {
    Q_OBJECT

    struct Expected {
        QString text; // the user's last saved text
        bool deleted = false;
    };

    static QString check(LocalDb& db, const QHash<QString, Expected>& expected)
    {
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const auto row = db.entryById(it.key());
            if (!row) return "entry " + it.key() + " is gone";
            if (it->deleted) {
                if (!row->deleted)
                    return QString("deleted entry %1 came back (seq %2, dirty %3, text \"%4\")")
                        .arg(it.key())
                        .arg(row->seq)
                        .arg(row->dirty)
                        .arg(row->text.left(30));
                continue;
            }
            if (row->deleted) return "entry " + it.key() + " was deleted by nobody";
            const QString polished = server::polish(it->text).text;
            const bool ok = row->dirty ? row->text == it->text
                                       : (row->text == it->text || row->text == polished);
            if (!ok)
                return QString("entry %1 lost its text: has \"%2\" (dirty %3), saved \"%4\"")
                    .arg(it.key(), row->text.left(40))
                    .arg(row->dirty)
                    .arg(it->text.left(40));
        }
        return QString();
    }

    // The cursor never runs ahead of what is stored: every record the server holds at or below
    // it is here, as new as the server's copy, unless a local change of it waits to go out.
    static QString checkCursor(LocalDb& db, StandIn& server)
    {
        const qint64 cursor = db.cursor();
        const server::Json feed = server.db().changesSince(StandIn::kPhone, 0, kToday);
        for (const auto& e : feed.at("entries")) {
            const qint64 seq = e.at("seq").get<qint64>();
            if (seq > cursor) continue;
            const QString id = QString::fromStdString(e.at("id").get<std::string>());
            const auto row = db.entryById(id);
            if (!row)
                return QString("cursor %1 passed entry %2 (seq %3), which is not stored")
                    .arg(cursor)
                    .arg(id)
                    .arg(seq);
            // A deletion confirmed by the server is settled here as the tombstone that was
            // sent, keeping its own sequence number; the server's tombstone says the same.
            if (!row->dirty && row->deleted && e.at("deleted").get<bool>()) continue;
            if (!row->dirty && row->seq < seq)
                return QString("cursor %1 passed entry %2 at seq %3 (deleted %4), stored at "
                               "seq %5 (deleted %6)")
                    .arg(cursor)
                    .arg(id)
                    .arg(seq)
                    .arg(e.at("deleted").get<bool>())
                    .arg(row->seq)
                    .arg(row->deleted);
        }
        QHash<QString, qint64> summaries;
        for (const Summary& s : db.allSummaries())
            summaries.insert(s.id, s.seq);
        for (const auto& s : feed.at("summaries")) {
            const qint64 seq = s.at("seq").get<qint64>();
            const QString id = QString::fromStdString(s.at("id").get<std::string>());
            if (seq <= cursor && summaries.value(id, -1) < seq)
                return QString("cursor %1 passed summary %2 (seq %3), stored at %4")
                    .arg(cursor)
                    .arg(id)
                    .arg(seq)
                    .arg(summaries.value(id, -1));
        }
        return QString();
    }

    // The server's today: entries of earlier weeks and months get summaries in the feed.
    static inline const QDate kToday{2026, 12, 16};

private slots:
    void soak_data()
    {
        QTest::addColumn<quint32>("seed");
        QTest::addColumn<int>("operations");
        const int seeds = qEnvironmentVariableIntValue("VELLORIA_SOAK_SEEDS");
        const int ops = qEnvironmentVariableIntValue("VELLORIA_SOAK_OPERATIONS");
        const int first = qEnvironmentVariableIntValue("VELLORIA_SOAK_FIRST");
        for (int s = first ? first : 1; s < (first ? first : 1) + (seeds ? seeds : 4); ++s)
            QTest::newRow(qPrintable(QString("seed %1").arg(s))) << quint32(s) << (ops ? ops : 150);
    }

    void soak()
    {
        QFETCH(quint32, seed);
        QFETCH(int, operations);
        QRandomGenerator random(seed);
        QTemporaryDir dir;
        StandIn server([] { return kToday; });
        std::unique_ptr<DiaryStore> store = signedInStore(server, dir.filePath("diary.db"));
        // Polishing and summaries give up after 300 ms, so a delayed reply arrives too late.
        store->setApiLimits({.signIn = 5000ms, .slow = 300ms, .ping = 300ms});
        LocalDb& db = *StoreProbe::db(*store);
        QHash<QString, Expected> expected;
        QStringList live;

        QString failure;
        auto fail = [&](const QString& why, int step) {
            failure = QString("seed %1, step %2: %3 (replay with this seed)")
                          .arg(seed)
                          .arg(step)
                          .arg(why);
        };
        // Every request is held back at most 700 ms, so an operation still running after a
        // minute waits for something that will never come.
        constexpr int kHang = 60000;
        auto hung = [&](const char* operation, int step) {
            const QStringList requests = server.requests();
            fail(QString("%1 has not finished after %2 s (syncing %3); last requests: %4")
                     .arg(operation)
                     .arg(kHang / 1000)
                     .arg(store->syncing())
                     .arg(requests.mid(std::max<qsizetype>(0, requests.size() - 6)).join(", ")),
                 step);
        };
        auto settle = [&](int step) {
            if (!spinUntil([&] { return !store->syncing(); }, kHang)) hung("a sync", step);
            QTest::qWait(20);
        };

        auto violations = [&] {
            const QString lost = check(db, expected);
            return lost.isEmpty() ? checkCursor(db, server) : lost;
        };

        QElapsedTimer stepTime;
        for (int step = 0; step < operations; ++step) {
            if (step > 0 && stepTime.elapsed() > 10000)
                qWarning("seed %u, step %d took %lld ms", seed, step - 1, stepTime.elapsed());
            stepTime.start();
            // A fault for the next requests, now and then.
            if (random.bounded(3) == 0) {
                const int kind = int(random.bounded(7));
                Fault f{.path = "/api/*", .count = int(random.bounded(1, 4))};
                if (kind == 0) {
                    f.status = 500;
                    f.body = "oops";
                }
                if (kind == 1) {
                    f.status = 503;
                    f.body = "busy";
                }
                if (kind == 2) {
                    f.status = 401;
                    f.body = "expired";
                }
                if (kind == 3) f.kind = Kind::Empty;
                if (kind == 4) f.kind = Kind::NonUtf8;
                if (kind == 5) f.kind = Kind::Drop;
                if (kind == 6) {
                    f.kind = Kind::Delay;
                    f.delay = std::chrono::milliseconds(random.bounded(350, 700));
                }
                server.fail(f);
            }
            if (!store->loggedIn()) { // a 401 signed the user out: sign in again
                server.server().clearFaults();
                try {
                    if (!finishes(store->login(StandIn::kPhone, StandIn::kPassword), kHang))
                        hung("sign-in", step);
                } catch (const std::exception& e) {
                    QFAIL(qPrintable(QString("seed %1, step %2: sign-in failed: %3")
                                         .arg(seed)
                                         .arg(step)
                                         .arg(e.what())));
                }
            }

            const int op = int(random.bounded(10));
            // Some texts are long: the lists hold only their heads, the file the whole.
            QString text = QString("第%1步 %2  ").arg(step).arg(random.generate(), 0, 16);
            if (random.bounded(3) == 0) text += QString(120, u'长') + QString::number(step);
            try {
                if (op < 4 || live.isEmpty()) {
                    const QString date =
                        kToday.addDays(-qint64(random.bounded(60))).toString(Qt::ISODate);
                    const Entry saved =
                        await(store->saveEntry(Entry::empty(date), random.bounded(2) == 0, text));
                    expected.insert(saved.id, {text, false});
                    live << saved.id;
                } else if (op < 7) {
                    const QString id = live.at(random.bounded(int(live.size())));
                    // Edited from the list (a long text's head) as the pages do.
                    const auto listed =
                        std::find_if(store->entries().cbegin(), store->entries().cend(),
                                     [&](const Entry& e) { return e.id == id; });
                    const Entry current =
                        listed != store->entries().cend() ? *listed : *db.entryById(id);
                    await(store->saveEntry(current, false, text));
                    expected[id] = {text, false};
                } else if (op < 8) {
                    const QString id = live.takeAt(random.bounded(int(live.size())));
                    await(store->deleteEntry(id));
                    expected[id].deleted = true;
                } else if (op < 9) {
                    try {
                        if (!finishes(store->syncNow(), kHang)) hung("syncNow", step);
                    } catch (const std::exception&) {
                        // A sign-out after a 401 that itself failed: passed on to the caller.
                    }
                } else {
                    if (!finishes(store->repolish(live.at(random.bounded(int(live.size())))),
                                  kHang))
                        hung("repolish", step);
                }
            } catch (const std::exception& e) {
                QFAIL(qPrintable(QString("seed %1, step %2: operation %3 failed: %4")
                                     .arg(seed)
                                     .arg(step)
                                     .arg(op)
                                     .arg(e.what())));
            }
            if (const QString violation = violations(); !violation.isEmpty())
                fail(violation, step);
            else if (random.bounded(4) == 0)
                settle(step);
            if (!failure.isEmpty()) QFAIL(qPrintable(failure));
        }

        // Faults stop: the next syncs bring both sides into step. Requests the stand-in is
        // still holding back land first (a delay is at most 700 ms).
        server.server().clearFaults();
        QTest::qWait(1500);
        settle(operations);
        if (!store->loggedIn()) await(store->login(StandIn::kPhone, StandIn::kPassword));
        settle(operations);
        await(store->syncNow());
        settle(operations);
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
        const QString violation = violations();
        QVERIFY2(violation.isEmpty(), qPrintable(violation));
        QVERIFY(db.dirtyEntries().isEmpty());
        QVERIFY2(!db.allSummaries().isEmpty(), "the feed's summaries went unchecked");
        QHash<QString, QPair<QString, bool>> onServer;
        auto other = std::make_shared<ApiClient>(server.url(), server.signIn());
        for (const Entry& e : await(other->sync(0)).entries)
            onServer.insert(e.id, {e.text, e.deleted});
        for (auto it = expected.cbegin(); it != expected.cend(); ++it) {
            const Entry local = *db.entryById(it.key());
            if (!onServer.contains(it.key())) {
                QVERIFY2(it->deleted, qPrintable("never reached the server: " + it.key()));
                continue;
            }
            QCOMPARE(onServer[it.key()].second, local.deleted);
            if (!local.deleted) QCOMPARE(onServer[it.key()].first, local.text);
        }
    }
};

QTEST_GUILESS_MAIN(TestSoak)
#include "tst_soak.moc"
