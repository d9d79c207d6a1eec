// Speed and memory of the local database (its crash safety is scripts/crash.sh).
//   bench_db speed DIR            prints the figures
//   bench_db memory WHAT FILE     one measurement in a process of its own (run by speed)
#include "bench_rows.h"
#include "bench_util.h"

#include "core/storage/db.h"
#include "core/util/wait.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>

#include <cstdio>

using namespace velloria;
using namespace velloria::bench;

namespace {

// Builds sample entry `i` from its number alone, so a second call with the same number gives the
// same id. That lets speed() rewrite a row that fill() put in the file.
Entry makeEntry(int i, bool dirty)
{
    Entry e;
    // The sum gives thirteen hex digits that differ for each `i`, so ids stay distinct although
    // the `i % 97` tail repeats.
    e.id = QStringLiteral("%1").arg(0x18f3a2b4c5d6eLL + i, 0, 16) + QString::number(i % 97, 16);
    // The day stops at 28 so that it exists in each month. Years run from 2010 to 2026 and then
    // start over. For example, i = 4000 gives 2011-02-25, since 4000 / 300 % 12 is 1 and 4000 % 28
    // is 24.
    e.entryDate = QStringLiteral("20%1-%2-%3")
                      .arg(10 + i / 4000 % 17)
                      .arg(1 + i / 300 % 12, 2, 10, QLatin1Char('0'))
                      .arg(1 + i % 28, 2, 10, QLatin1Char('0'));
    e.title = QStringLiteral("第%1篇").arg(i);
    e.subtitle = QStringLiteral("一个平常的日子");
    e.text = chineseText(300, i);
    e.polishStatus = QStringLiteral("done");
    e.createdAt =
        QStringLiteral("%1T08:%2:00.000").arg(e.entryDate).arg(i % 60, 2, 10, QLatin1Char('0'));
    e.updatedAt = e.createdAt;
    e.dirty = dirty;
    e.seq = i + 1;
    return e;
}

// Fills a database with `count` entries in one transaction (setup only, not measured).
void fill(const QString& path, int count)
{
    QFile::remove(path);
    // Opening through LocalDb lays out the tables. The handle is dropped at once, so it is gone
    // before the raw connection below starts writing.
    LocalDb::open(path).reset();
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(raw);
    SQLite::Statement st(raw, "INSERT INTO entries VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    for (int i = 0; i < count; ++i)
        insertRow(st, makeEntry(i, false).toRow().values());
    tx.commit();
}

// The floor of any full read: every row of the table stepped and its texts decoded into
// QStrings, nothing else.
qsizetype plainRead(const QString& path)
{
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READONLY);
    SQLite::Statement st(raw, "SELECT * FROM entries");
    // The rows are kept until the end, so that memory() measures the whole table held at once
    // rather than one row at a time.
    QList<QStringList> rows;
    while (st.executeStep()) {
        QStringList row;
        for (int c = 0; c < st.getColumnCount(); ++c) {
            const SQLite::Column col = st.getColumn(c);
            row.append(QString::fromUtf8(col.getText(), col.getBytes()));
        }
        rows.append(std::move(row));
    }
    return rows.size();
}

// The process's peak resident memory. Not getrusage(): Linux carries its figure across exec
// from the parent.
long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    status.open(QIODevice::ReadOnly);
    // A line such as `VmHWM: 20480 kB` gives 20480. If the file can't be read or has no such line,
    // the result is 0.
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Peak memory added by opening the diary and reading it whole ("open"), or by the plain read
// ("floor"), in KiB, printed for the parent process.
int memory(const QString& what, const QString& path)
{
    // The kernel's figure is a high-water mark that doesn't fall when memory is freed, so the
    // starting value is taken first and each measurement needs a new process.
    const long before = peakKiB();
    qsizetype rows = 0;
    std::shared_ptr<LocalDb> db;
    if (what == QLatin1String("open")) {
        db = LocalDb::open(path);
        awaitTask(db->loadEntries());
        rows = db->allEntries().size();
    } else {
        rows = plainRead(path);
    }
    // memoryOf() takes the text before the first space as its figure, so the KiB number has to
    // come first.
    std::printf("%ld %lld\n", peakKiB() - before, (long long)rows);
    return 0;
}

// Runs this same program again in its memory mode and gives the figure in MiB: a child's `20480
// 10000` becomes 20. A child that doesn't finish within 120 seconds or exits with an error raises
// an exception, which main() prints before returning 1.
double memoryOf(const QString& what, const QString& path)
{
    QProcess child;
    child.start(QCoreApplication::applicationFilePath(), {"memory", what, path});
    if (!child.waitForFinished(120000) || child.exitCode() != 0)
        throw std::runtime_error("bench_db memory " + what.toStdString() + ": " +
                                 child.readAllStandardError().toStdString());
    return QString::fromLatin1(child.readAllStandardOutput()).split(' ').value(0).toDouble() / 1024;
}

int speed(const QString& dir)
{
    for (int count : {10000, 100000}) {
        const QString path = dir + QStringLiteral("/bench_%1.db").arg(count);
        fill(path, count);
        LocalDb::open(path).reset(); // the index is made on the first open, as an update would
        const QByteArray size = count == 10000 ? "10,000" : "100,000";
        auto line = [&](const char* what) { return QByteArray(what) + ", " + size + " entries"; };

        std::unique_ptr<LocalDb> db;
        report(line("open (no entry read)"),
               medianMs(5,
                        [&] {
                            // The old handle is closed before the next open, so from the second
                            // round on the figure includes that close.
                            db.reset();
                            db = LocalDb::open(path);
                        }),
               "ms");
        std::vector<double> firstTimes;
        for (int i = 0; i < 9; ++i) {
            // Each round gets a fresh handle, opened before the clock starts, so the read is timed
            // without the open.
            db = LocalDb::open(path);
            QElapsedTimer t;
            t.start();
            const QList<Entry> first = db->firstEntries(60);
            firstTimes.push_back(double(t.nsecsElapsed()) / 1e6);
            if (first.size() != 60)
                return std::fprintf(stderr, "firstEntries gave %lld rows\n",
                                    (long long)first.size()),
                       1;
        }
        std::sort(firstTimes.begin(), firstTimes.end());
        report(line("first screen: newest 60 through the index"), firstTimes[4], "ms", 10);
        report(line("the floor: every row decoded into QStrings"),
               medianMs(3, [&] { plainRead(path); }), "ms");
        report(line("loadEntries: the whole table, off this thread"),
               medianMs(3,
                        [&] {
                            db = LocalDb::open(path);
                            awaitTask(db->loadEntries());
                        }),
               "ms");
        const double open = memoryOf("open", path), floor = memoryOf("floor", path);
        report(line("peak memory of opening and reading it whole"), open, "MiB");
        report(line("peak memory of the floor"), floor, "MiB");
        report(line("memory per entry, opened"), open * 1024 * 1024 / count, "B");
        report(line("memory per entry, floor"), floor * 1024 * 1024 / count, "B");
        QElapsedTimer t;
        // Each round changes one entry first, so the list is built afresh every time.
        qsizetype n = 0;
        int round = 0;
        std::vector<double> times;
        for (int i = 0; i < 9; ++i) {
            // Entries 0 to 8 already exist from fill(), so this replaces rows and the total has to
            // stay at `count`, which is checked after the loop. The clock restarts afterwards,
            // leaving the write out of the figure.
            db->upsertEntry(makeEntry(round++, false));
            t.restart();
            n = db->allEntries().size();
            times.push_back(double(t.nsecsElapsed()) / 1e6);
        }
        std::sort(times.begin(), times.end());
        if (n != count) return std::fprintf(stderr, "allEntries gave %lld rows\n", (long long)n), 1;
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
    // Numbers from 20000 up are clear of the 0 to 9999 stored above, so these are new rows. The
    // figure is a mean: 400 ms in all would be reported as 2 ms each, with the building of the
    // entries included.
    for (int i = 0; i < 200; ++i)
        db->upsertEntry(makeEntry(20000 + i, true));
    report("upsertEntry of a user save (dirty, synced to disk)",
           double(t.nsecsElapsed()) / 1e6 / 200, "ms", 16);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // The application object has to exist before speed() runs, since applicationFilePath() in
    // memoryOf() depends on it.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    try {
        if (args.size() == 3 && args[1] == "speed") return speed(args[2]);
        if (args.size() == 4 && args[1] == "memory") return memory(args[2], args[3]);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    std::fprintf(stderr, "usage: bench_db speed DIR\n");
    return 2;
}
