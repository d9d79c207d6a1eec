// Speed of the local database (its crash safety is scripts/crash.sh).
//   bench_db speed DIR            prints allEntries and upsertEntry figures
#include "bench_util.h"

#include "core/db.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>

#include <cstdio>

using namespace velloria;
using namespace velloria::bench;

namespace {

Entry makeEntry(int i, bool dirty)
{
    Entry e;
    e.id = QStringLiteral("%1").arg(0x18f3a2b4c5d6eLL + i, 0, 16) + QString::number(i % 97, 16);
    e.entryDate = QStringLiteral("20%1-%2-%3")
                      .arg(10 + i / 4000 % 17)
                      .arg(1 + i / 300 % 12, 2, 10, QLatin1Char('0'))
                      .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
    e.title = QStringLiteral("第%1篇").arg(i);
    e.subtitle = QStringLiteral("一个平常的日子");
    e.text = chineseText(300, i);
    e.polishStatus = QStringLiteral("done");
    e.createdAt = QStringLiteral("%1T08:%2:00.000").arg(e.entryDate).arg(i % 60, 2, 10,
                                                                          QLatin1Char('0'));
    e.updatedAt = e.createdAt;
    e.dirty = dirty;
    e.seq = i + 1;
    return e;
}

// Fills a database with `count` entries in one transaction (setup only, not measured).
void fill(const QString& path, int count)
{
    QFile::remove(path);
    LocalDb::open(path).reset();
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(raw);
    SQLite::Statement st(raw, "INSERT INTO entries VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < count; ++i) {
        const QVariantList values = makeEntry(i, false).toRow().values();
        for (int c = 0; c < int(values.size()); ++c) {
            if (values[c].typeId() == QMetaType::QString)
                st.bind(c + 1, values[c].toString().toStdString());
            else
                st.bind(c + 1, static_cast<int64_t>(values[c].toLongLong()));
        }
        st.exec();
        st.reset();
    }
    tx.commit();
}

int speed(const QString& dir)
{
    for (int count : {10000, 100000}) {
        const QString path = dir + QStringLiteral("/bench_%1.db").arg(count);
        fill(path, count);
        QElapsedTimer t;
        t.start();
        auto db = LocalDb::open(path);
        report(count == 10000 ? "open (reads the table once), 10,000 entries"
                              : "open (reads the table once), 100,000 entries",
               double(t.nsecsElapsed()) / 1e6, "ms");
        // Each round changes one entry first, so the list is built afresh every time.
        qsizetype n = 0;
        int round = 0;
        std::vector<double> times;
        for (int i = 0; i < 9; ++i) {
            db->upsertEntry(makeEntry(round++, false));
            t.restart();
            n = db->allEntries().size();
            times.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        if (n != count)
            return std::fprintf(stderr, "allEntries gave %lld rows\n", (long long)n), 1;
        report(count == 10000 ? "allEntries after a change, 10,000 entries"
                              : "allEntries after a change, 100,000 entries",
               times[times.size() / 2], "ms", count == 10000 ? 10 : 120);
    }

    const QString path = dir + QStringLiteral("/bench_upsert.db");
    QFile::remove(path);
    auto db = LocalDb::open(path);
    QList<Entry> pulled;
    for (int i = 0; i < 10000; ++i)
        pulled.append(makeEntry(i, false));
    QElapsedTimer t;
    t.start();
    for (const Entry& e : pulled)
        db->upsertEntry(e);
    report("upsertEntry x 10,000 (clean, as a sync stores them)", double(t.elapsed()), "ms", 2000);

    t.restart();
    for (int i = 0; i < 200; ++i)
        db->upsertEntry(makeEntry(20000 + i, true));
    report("upsertEntry of a user save (dirty, synced to disk)", double(t.nsecsElapsed()) / 1e6 / 200,
           "ms", 16);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args[1] == "speed")
            return speed(args[2]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_db speed DIR\n");
    return 2;
}
