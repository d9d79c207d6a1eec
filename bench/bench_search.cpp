// Figures of the search index: a full build, one saved entry indexed, queries of one, two and
// three Chinese characters, and the index's size, at 10,000 and 100,000 entries of about 300
// characters.
//   bench_search DIR
#include "bench_util.h"

#include "core/search.h"
#include "core/search_index.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

using namespace velloria;
using namespace velloria::bench;

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) return std::fprintf(stderr, "usage: bench_search DIR\n"), 2;
    const QString dir = QString::fromLocal8Bit(argv[1]);
    // Words of one, two and three characters, common and rare in the bench's prose.
    const QStringList queries{"雨",   "书",     "风",     "妈妈",  "公园",
                              "咖啡", "下雨了", "看见湖", "项目终"};
    for (const int count : {10000, 100000}) {
        const QString path = QDir(dir).filePath(QStringLiteral("search-%1.db").arg(count));
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(path + QLatin1String(suffix));
        auto index = SearchIndex::open(path);
        QElapsedTimer t;
        t.start();
        for (int from = 0; from < count; from += 1000) {
            QList<SearchIndex::Text> batch;
            for (int i = from; i < std::min(count, from + 1000); ++i)
                batch.append({QStringLiteral("entry-%1").arg(i), chineseText(300, i)});
            index->put(batch);
        }
        const QByteArray n = count == 10000 ? "10,000" : "100,000";
        report("full build (1,000 entries per transaction), " + n + " entries",
               double(t.elapsed()) / 1000, "s", count == 100000 ? 15 : 0);
        const double one = medianMs(21, [&, i = 0]() mutable {
            ++i;
            index->put(QStringLiteral("entry-%1").arg(i), chineseText(300, count + i));
        });
        report("one saved entry indexed, " + n + " entries", one, "ms", 2);
        std::vector<double> times;
        for (const QString& q : queries)
            for (int round = 0; round < 5; ++round) {
                QElapsedTimer qt;
                qt.start();
                const qsizetype hits = index->search(q).size();
                times.push_back(double(qt.nsecsElapsed()) / 1e6);
                if (round == 0 && count == 100000)
                    std::printf("  \"%s\": %lld entries\n", qPrintable(q), (long long)hits);
            }
        std::sort(times.begin(), times.end());
        report("query, median of 1-3 characters, " + n + " entries", times[times.size() / 2], "ms",
               count == 100000 ? 10 : 0);
        report("query, worst, " + n + " entries", times.back(), "ms");
        index.reset();
        qint64 bytes = 0;
        for (const char* suffix : {"", "-wal"})
            bytes += QFileInfo(path + QLatin1String(suffix)).size();
        report("index size per entry, " + n + " entries", double(bytes) / count, "B");
    }
    return 0;
}
