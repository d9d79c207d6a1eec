// Figures of search at 10,000 and 100,000 entries of about 300 Chinese characters: building the
// index from the diary, the catch-up every start runs, one saved entry indexed, one deleted entry
// removed and purged, queries of one, two and three characters (a page of results with snippets,
// and the count), the record of the writing from what the index counted, the index's size, and,
// in the timeline page, a search from the end of the
// typing pause to the painted results.
//   bench_search DIR
#include "bench_rows.h"
#include "bench_util.h"

#include "core/search/search.h"
#include "core/store/store.h"
#include "core/util/wait.h"
#include "support/memory_credential_store.h"
#include "ui/pages/search_panel.h"
#include "ui/pages/search_results_model.h"
#include "ui/pages/timeline_page.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>

using namespace velloria;
using namespace velloria::bench;

namespace {

// Words of one, two and three characters, common and rare in the bench's prose.
const QStringList kQueries{"雨", "书", "风", "妈妈", "公园", "咖啡", "下雨了", "看见湖", "项目终"};

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM",
            qgetenv("QT_QPA_PLATFORM").isEmpty() ? "offscreen" : qgetenv("QT_QPA_PLATFORM"));
    QApplication app(argc, argv);
    if (argc < 2) return std::fprintf(stderr, "usage: bench_search DIR\n"), 2;
    applyPaperTheme(app);
    const QString dir = QString::fromLocal8Bit(argv[1]);
    for (const int count : {10000, 100000}) {
        const QByteArray n = count == 10000 ? "10,000" : "100,000";
        const QString diary = QDir(dir).filePath(QStringLiteral("search-%1.db").arg(count));
        const QString indexPath = DiarySearch::pathBeside(diary);
        fillDiary(diary, count);
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(indexPath + QLatin1String(suffix));

        {
            // A build from nothing, as after the index file was lost: read, stamped, indexed.
            DiarySearch search(indexPath, diary);
            QElapsedTimer t;
            t.start();
            bool built = false;
            QObject::connect(&search, &DiarySearch::buildProgressChanged,
                             [&](int percent) { built = percent < 0; });
            search.catchUp();
            spinUntil([&] { return built; });
            report("full build from the diary, " + n + " entries", double(t.elapsed()) / 1000, "s",
                   count == 100000 ? 15 : 0);

            // What every start runs once the diary is read: every entry's stamp compared, no
            // text read.
            awaitTask(search.settled());
            QCoreApplication::processEvents();
            bool changed = false;
            QObject::connect(&search, &DiarySearch::indexChanged, [&] { changed = true; });
            t.restart();
            search.catchUp();
            spinUntil([&] { return changed; });
            report("catch-up of an index in step (every start, off the interface thread), " + n +
                       " entries",
                   double(t.elapsed()), "ms");

            // The store hands the index an entry it has just written.
            std::shared_ptr<LocalDb> db = LocalDb::open(diary);
            std::vector<double> saves;
            for (int i = 0; i < 21; ++i) {
                Entry e = Entry::empty(QStringLiteral("2026-12-17"));
                e.text = chineseText(300, count + i);
                db->upsertEntry(e.copyWith(true));
                QElapsedTimer st;
                st.start();
                search.entriesWritten({e.id});
                awaitTask(search.settled());
                saves.push_back(double(st.nsecsElapsed()) / 1e6);
            }
            std::sort(saves.begin(), saves.end());
            report("one saved entry read and indexed, " + n + " entries", saves[saves.size() / 2],
                   "ms", 2);

            // The store hands it an entry just deleted: removed, and its words purged from the
            // index's files (the whole full-text index merged) before the next work.
            std::vector<double> deletes;
            for (int i = 0; i < 5; ++i) {
                Entry e = *db->entryById(db->allEntries().at(i * 7).id);
                db->upsertEntry(e.copyWith(true, {.deleted = true}));
                QElapsedTimer st;
                st.start();
                search.entriesWritten({e.id});
                awaitTask(search.settled());
                deletes.push_back(double(st.nsecsElapsed()) / 1e6);
            }
            std::sort(deletes.begin(), deletes.end());
            report("one deleted entry removed and purged, " + n + " entries",
                   deletes[deletes.size() / 2], "ms");

            std::vector<double> times;
            for (const QString& q : kQueries)
                for (int round = 0; round < 5; ++round) {
                    QElapsedTimer qt;
                    qt.start();
                    const DiarySearch::Results r = awaitTask(search.find(q, 0, 50));
                    times.push_back(double(qt.nsecsElapsed()) / 1e6);
                    if (round == 0 && count == 100000)
                        std::printf("  \"%s\": %d entries\n", qPrintable(q), r.count);
                }
            std::sort(times.begin(), times.end());
            report("query with count and 50 snippets, median of 1-3 characters, " + n + " entries",
                   times[times.size() / 2], "ms", count == 100000 ? 10 : 0);
            report("query, worst, " + n + " entries", times.back(), "ms");

            // The record of the writing (写作统计) from what the index counted as it indexed:
            // summed by day, then the runs and the months; no text read.
            std::vector<double> records;
            int days = 0;
            for (int round = 0; round < 7; ++round) {
                QElapsedTimer rt;
                rt.start();
                const std::optional<QList<DayTally>> written = awaitTask(search.writtenDays());
                const WritingRecord record =
                    WritingRecord::of(written.value_or(QList<DayTally>{}), QDate(2026, 12, 17));
                records.push_back(double(rt.nsecsElapsed()) / 1e6);
                days = record.days;
            }
            std::sort(records.begin(), records.end());
            report("writing record from the index, " + n + " entries (" + QByteArray::number(days) +
                       " days)",
                   records[records.size() / 2], "ms", count == 100000 ? 100 : 0);
        }
        qint64 bytes = 0;
        for (const char* suffix : {"", "-wal"})
            bytes += QFileInfo(indexPath + QLatin1String(suffix)).size();
        report("index size per entry, " + n + " entries", double(bytes) / count, "B");

        {
            // The timeline page over the whole diary: from the moment the typing pause ends to the
            // results painted.
            std::shared_ptr<LocalDb> db = LocalDb::open(diary);
            auto credentials = std::make_shared<test::MemoryCredentialStore>();
            credentials->items.insert(DiaryStore::kTokenKey, QStringLiteral("bench"));
            DiaryStore store(db, credentials, QStringLiteral("http://127.0.0.1:9"));
            store.useSearch(std::make_shared<DiarySearch>(indexPath, diary));
            awaitTask(store.load());
            spinUntil([&] { return !store.syncing() && db->entriesLoaded(); });
            TimelinePage page(store, false);
            page.resize(400, 800);
            page.show();
            page.openSearch();
            std::vector<double> paints;
            for (int round = 0; round < 3; ++round)
                for (const QString& q : kQueries) {
                    page.searchField()->clear();
                    QElapsedTimer t;
                    t.start();
                    page.searchField()->setText(q);
                    spinUntil([&] { return page.results()->query() == q; });
                    page.resultsList()->viewport()->repaint();
                    paints.push_back(double(t.nsecsElapsed()) / 1e6 - SearchPanel::kSearchDelayMs);
                }
            std::sort(paints.begin(), paints.end());
            report("search to painted results after the typing pause, median, " + n + " entries",
                   paints[paints.size() / 2], "ms", 30);
            report("the same, worst, " + n + " entries", paints.back(), "ms");
        }
    }
    return 0;
}
