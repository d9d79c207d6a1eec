// The store's interactive paths: a save until the lists are refreshed and changed() has fired
// (what the user waits for), and building the timeline.
//   bench_store DIR
#include "bench_rows.h"
#include "bench_util.h"

#include "core/store/store.h"
#include "core/util/wait.h"
#include "support/memory_credential_store.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoreApplication>
#include <QDate>
#include <QFile>

using namespace velloria;
using namespace velloria::bench;

// Fills a diary of 10,000 and then of 100,000 entries, opens a store on it and prints the median
// of fifteen saves and of nine timeline builds, with a target where one is set. Both measurements
// use the same loaded store, so the timeline is built after the saves. A save that does not fire
// changed(), or that alters the number of entries, ends the program with 1.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_store DIR\n");
        return 2;
    }
    for (int count : {10000, 100000}) {
        const QString path = QStringLiteral("%1/store_%2.db").arg(argv[1]).arg(count);
        fillDiary(path, count);
        std::shared_ptr<LocalDb> db = LocalDb::open(path);
        // Signed out: a save then starts a sync that returns at once, as without a network.
        DiaryStore store(db, std::make_shared<test::MemoryCredentialStore>(), "http://127.0.0.1:9");
        awaitTask(store.load());
        store.refreshLists();

        std::vector<double> saves;
        for (int i = 0; i < 15; ++i) {
            bool notified = false;
            // The lambda writes to this round's notified, so the connection is cut before the
            // round ends; left in place, a later changed() would write to a dead variable.
            auto connection =
                QObject::connect(&store, &DiaryStore::changed, [&] { notified = true; });
            QElapsedTimer t;
            t.start();
            // Rounds 0 to 14 take positions 0, 7 and so on up to 98 of the current list, each with
            // a text from its own seed, 99 to 113.
            Entry e = store.entries().value(i * 7);
            awaitTask(store.saveEntry(e, false, chineseText(320, i + 99)));
            saves.push_back(double(t.nsecsElapsed()) / 1e6);
            QObject::disconnect(connection);
            if (!notified || store.entries().size() != count)
                return std::fprintf(stderr, "the save did not refresh the lists\n"), 1;
        }
        std::sort(saves.begin(), saves.end());
        report(count == 10000 ? "saveEntry until changed(), 10,000 entries"
                              : "saveEntry until changed(), 100,000 entries",
               saves[saves.size() / 2], "ms", count == 10000 ? 16 : 150);

        qsizetype items = 0;
        const double ms = medianMs(9, [&] { items = store.timeline().size(); });
        report(count == 10000 ? "timeline, 10,000 entries + summaries"
                              : "timeline, 100,000 entries + summaries",
               ms, "ms", count == 10000 ? 0 : 30);
        report("  timeline items", double(items), "");
    }
    return 0;
}
