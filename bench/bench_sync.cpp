// Sync against the stand-in server, which runs in a process of its own so that the memory
// figure is the client's alone.
//   bench_sync DIR
#include "bench_util.h"

#include "core/sync/sync.h"
#include "server_db.h"

#include <QCoreApplication>
#include <QCoroTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QTimer>

#include <sys/resource.h>

using namespace velloria;
using namespace velloria::bench;

namespace {

// Times a client's first pull of 10,000 entries and then a push of 1,000 local ones. The program
// starts itself again with "seed" to fill the server's database, then starts the server on that
// file and logs in with the account the seeding set up. The measuring is a coroutine driven by
// main's event loop, and its result becomes the exit code.
constexpr const char* kPhone = "13700000000";
constexpr const char* kPassword = "bench-password";

// ru_maxrss is a high-water mark that does not fall when memory is freed, so the difference of two
// readings shows only growth beyond the earlier peak.
long peakRssKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

int seed(const QString& file)
{
    server::ServerDb db(file.toStdString(), 4);
    db.setAccount(kPhone, kPassword);
    server::Json entries = server::Json::array();
    for (int i = 0; i < 10000; ++i) {
        // Entry 9999 gets year 16 + 2, month 1 + 33 % 12 = 10 and day 1 + 3, so 2018-10-04. Days
        // stop at 28, which keeps the date valid in February too.
        const QString date = QStringLiteral("20%1-%2-%3")
                                 .arg(16 + i / 3650 % 10)
                                 .arg(1 + i / 300 % 12, 2, 10, QLatin1Char('0'))
                                 .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        entries.push_back({{"id", QStringLiteral("seed%1").arg(i).toStdString()},
                           {"entry_date", date.toStdString()},
                           {"title", "一个平常的日子"},
                           {"text", chineseText(300, i).toStdString()},
                           {"created_at", (date + "T08:00:00.000").toStdString()}});
    }
    db.importEntries(kPhone, entries);
    return 0;
}

QCoro::Task<int> measure(QString dir)
{
    QProcess seeder;
    seeder.start(QCoreApplication::applicationFilePath(), {"seed", dir + "/server.db"});
    // The server opens the same file next, so the seeding has to be over by then.
    seeder.waitForFinished(120000);

    QProcess server;
    // Port 0 lets the system pick a free port; the address to connect to is therefore read from
    // the server's "listening on" line.
    server.start(VELLORIA_SERVER_BIN, {"--data", dir + "/server.db", "--port", "0"});
    server.waitForReadyRead(10000);
    const auto m = QRegularExpression("listening on (\\S+)").match(server.readLine());
    if (!m.hasMatch()) co_return 1;

    auto api = std::make_shared<ApiClient>(m.captured(1), QString());
    co_await api->login(kPhone, kPassword);
    std::shared_ptr<LocalDb> db = LocalDb::open(dir + "/client.db");
    auto sync = std::make_shared<SyncService>(db, api);

    // Read after the login and the opening of the database, so their memory is not counted as
    // growth during the pull.
    const long rssBefore = peakRssKiB();
    QElapsedTimer t;
    t.start();
    co_await sync->syncNow();
    report("first sync: pull 10,000 entries into an empty database", double(t.elapsed()), "ms",
           2000);
    report("  entries stored", double(db->allEntries().size()), "");
    report("  client peak memory during the pull", double(peakRssKiB()) / 1024.0, "MiB");
    report("  of which growth during the pull", double(peakRssKiB() - rssBefore) / 1024.0, "MiB");

    for (int i = 0; i < 1000; ++i) {
        Entry e =
            Entry::empty(QStringLiteral("2026-12-%1").arg(1 + i % 28, 2, 10, QLatin1Char('0')));
        db->upsertEntry(
            e.copyWith(true, {.text = chineseText(300, i + 7), .updatedAt = nowTimestamp()}));
    }
    t.restart();
    co_await sync->syncNow();
    report("push 1,000 dirty entries (and pull them back)", double(t.elapsed()), "ms", 4000);
    report("  dirty entries left", double(db->dirtyEntries().size()), "");

    server.terminate();
    server.waitForFinished();
    co_return 0;
}

// A free coroutine, not a lambda: a lambda's captures die with the closure at the first wait.
QCoro::Task<> runAll(QString dir, int* status)
{
    // An exception must not skip the quit() below, or app.exec() in main would not return. The
    // status then keeps the 1 that main gave it.
    try {
        *status = co_await measure(dir);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "bench_sync: %s\n", e.what());
    }
    QCoreApplication::quit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args[1] == "seed") return seed(args[2]);
    if (args.size() != 2) {
        std::fprintf(stderr, "usage: bench_sync DIR\n");
        return 2;
    }
    int status = 1;
    auto task = runAll(args[1], &status);
    app.exec();
    return status;
}
