// The process that scripts/crash.sh kills: the real store saving entries while it pulls a large
// diary from a stand-in server running in a process of its own.
//   crash_driver seed DIR             server data in DIR/server.db (an account, 10,000 entries)
//                                     and its sign-in token in DIR/token
//   crash_driver writer DIR URL       starts as the app does on DIR/diary.db, forgets its cursor
//                                     so that the first sync pulls everything, then saves new and
//                                     edited entries without end, printing "ID N" once the save
//                                     of text number N has returned
//   crash_driver check DIR URL ACKS   after a kill: the file is intact, every acknowledged save
//                                     is there, and start-up and sync complete normally
//   crash_driver restore DIARY A B    replaces DIARY with the copy A, then B, then A... without
//                                     end, printing "restored A" or "restored B" after each
#include "core/store/store.h"
#include "core/util/wait.h"
#include "server_db.h"

#include "support/memory_credential_store.h"
#include "support/stand_in.h"
#include "support/store_probe.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoreApplication>
#include <QCoroTimer>
#include <QFile>
#include <QRandomGenerator>

#include <cstdio>
#include <iostream>

using namespace velloria;
using namespace std::chrono_literals;

namespace {

constexpr const char* kPhone = "13600000000";
constexpr const char* kPassword = "crash-password";
constexpr int kSeeded = 10000;

// "save N " followed by some prose: the number tells which save a stored text came from.
QString saveText(int n)
{
    static const QString prose =
        QStringLiteral("今天下雨，地铁上人很多。晚上读了一会儿书，心里很安静。");
    return QStringLiteral("save %1 ").arg(n) + prose.repeated(1 + n % 7);
}

// The number of the save a text came from, or -1 when it came from no save.
int saveNumber(const QString& text)
{
    if (!text.startsWith(QLatin1String("save "))) return -1;
    bool ok = false;
    const int n = text.section(QLatin1Char(' '), 1, 1).toInt(&ok);
    return ok && text == saveText(n) ? n : -1;
}

int seed(const QString& dir)
{
    server::ServerDb db((dir + "/server.db").toStdString(), 4);
    db.setAccount(kPhone, kPassword);
    server::Json entries = server::Json::array();
    for (int i = 0; i < kSeeded; ++i) {
        const QString date = QStringLiteral("20%1-%2-%3")
                                 .arg(16 + i / 3650 % 10)
                                 .arg(1 + i / 300 % 12, 2, 10, QLatin1Char('0'))
                                 .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
        entries.push_back({{"id", QStringLiteral("seed%1").arg(i).toStdString()},
                           {"entry_date", date.toStdString()},
                           {"title", "一个平常的日子"},
                           {"text", saveText(i % 100).repeated(4).toStdString()},
                           {"created_at", (date + "T08:00:00.000").toStdString()}});
    }
    db.importEntries(kPhone, entries);
    QFile token(dir + "/token");
    const std::string live = *db.signIn(kPhone, kPassword);
    if (!token.open(QIODevice::WriteOnly) || token.write(QByteArray::fromStdString(live)) < 0)
        return std::fprintf(stderr, "cannot write %s\n", qPrintable(token.fileName())), 1;
    return 0;
}

// A store on DIR/diary.db signed in to `url`, as the app leaves it between runs.
std::unique_ptr<DiaryStore> openStore(const QString& dir, const QString& url, bool forgetCursor)
{
    QFile tokenFile(dir + "/token");
    if (!tokenFile.open(QIODevice::ReadOnly)) throw std::runtime_error("no token file");
    auto keychain = std::make_shared<test::MemoryCredentialStore>();
    keychain->items.insert(DiaryStore::kTokenKey, QString::fromUtf8(tokenFile.readAll().trimmed()));
    std::shared_ptr<LocalDb> db = LocalDb::open(dir + "/diary.db");
    db->setSetting(QStringLiteral("server_url"), url);
    if (forgetCursor) db->setCursor(0);
    auto store = std::make_unique<DiaryStore>(db, keychain, url);
    awaitTask(store->load());
    return store;
}

QCoro::Task<> write(DiaryStore* store)
{
    QRandomGenerator random(QRandomGenerator::system()->generate());
    QStringList ids;
    for (int n = int(random.bounded(1000000)) * 1000;; ++n) {
        Entry entry =
            Entry::empty(QStringLiteral("2026-12-%1").arg(1 + n % 16, 2, 10, QLatin1Char('0')));
        if (!ids.isEmpty() && random.bounded(3) != 0)
            entry = *StoreProbe::db(*store)->entryById(ids.at(random.bounded(int(ids.size()))));
        const Entry saved = co_await store->saveEntry(entry, false, saveText(n));
        if (!ids.contains(saved.id)) ids << saved.id;
        std::cout << saved.id.toStdString() << ' ' << n << '\n' << std::flush;
        co_await QCoro::sleepFor(std::chrono::milliseconds(random.bounded(1, 6)));
    }
}

// Every acknowledged save is there: the row holds that text or a later one of the same entry.
QString checkAcknowledged(LocalDb& db, const QHash<QString, int>& acked)
{
    for (auto it = acked.cbegin(); it != acked.cend(); ++it) {
        const auto row = db.entryById(it.key());
        if (!row || row->deleted) return "acknowledged entry " + it.key() + " is missing";
        if (saveNumber(row->text) < it.value())
            return QString("entry %1 holds save %2, save %3 was acknowledged")
                .arg(it.key())
                .arg(saveNumber(row->text))
                .arg(it.value());
    }
    return QString();
}

int check(const QString& dir, const QString& url, const QString& acks)
{
    // A kill before the first start created the file leaves nothing to check but the next start.
    if (QFile::exists(dir + "/diary.db")) {
        SQLite::Database raw((dir + "/diary.db").toStdString(), SQLite::OPEN_READWRITE);
        const std::string result = raw.execAndGet("PRAGMA integrity_check").getString();
        if (result != "ok") return std::fprintf(stderr, "integrity_check: %s\n", result.c_str()), 1;
    }
    QHash<QString, int> acked;
    int saves = 0;
    QFile f(acks);
    if (!f.open(QIODevice::ReadOnly))
        return std::fprintf(stderr, "cannot read %s\n", qPrintable(acks)), 1;
    QList<QByteArray> lines = f.readAll().split('\n');
    lines.removeLast(); // empty, or a line cut short by the kill: never acknowledged
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() != 2)
            return std::fprintf(stderr, "bad acknowledgement line: %s\n", line.constData()), 1;
        ++saves;
        const QString id = QString::fromUtf8(fields[0]);
        acked[id] = std::max(acked.value(id, -1), fields[1].toInt());
    }

    // The next start: load, and the sync it begins, then one more to push what that one left.
    std::unique_ptr<DiaryStore> store = openStore(dir, url, false);
    LocalDb& db = *StoreProbe::db(*store);
    if (const QString missing = checkAcknowledged(db, acked); !missing.isEmpty())
        return std::fprintf(stderr, "after the kill: %s\n", qPrintable(missing)), 1;
    velloria::test::spinUntil([&] { return !store->syncing(); }, 60000);
    awaitTask(store->syncNow());
    if (!store->loggedIn() || store->lastError())
        return std::fprintf(stderr, "sync after the kill failed: %s\n",
                            qPrintable(store->lastError().value_or("signed out"))),
               1;
    if (const QString missing = checkAcknowledged(db, acked); !missing.isEmpty())
        return std::fprintf(stderr, "after the sync: %s\n", qPrintable(missing)), 1;
    if (!db.dirtyEntries().isEmpty())
        return std::fprintf(stderr, "%d entries still unsent after the sync\n",
                            int(db.dirtyEntries().size())),
               1;
    if (db.allEntries().size() < kSeeded)
        return std::fprintf(stderr, "only %d entries after the sync\n",
                            int(db.allEntries().size())),
               1;
    std::printf("%d\n", saves);
    return 0;
}

} // namespace

int restoreForever(const QString& diary, const QString& a, const QString& b)
{
    auto db = LocalDb::open(diary);
    for (int n = 0;; ++n) {
        const QString& copy = n % 2 == 0 ? a : b;
        db->replaceWith(copy);
        std::printf("restored %s\n", n % 2 == 0 ? "A" : "B");
        std::fflush(stdout);
    }
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args[1] == "seed") return seed(args[2]);
        if (args.size() == 4 && args[1] == "writer") {
            std::unique_ptr<DiaryStore> store = openStore(args[2], args[3], true);
            QCoro::Task<> task = write(store.get());
            return app.exec();
        }
        if (args.size() == 5 && args[1] == "check") return check(args[2], args[3], args[4]);
        if (args.size() == 5 && args[1] == "restore")
            return restoreForever(args[2], args[3], args[4]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "crash_driver: %s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: crash_driver seed DIR | writer DIR URL | check DIR URL ACKS | "
                         "restore DIARY A B\n");
    return 2;
}
