// Export, import, backup and printing at 10,000 and 100,000 entries.
#include "bench_rows.h"
#include "bench_util.h"

#include "core/archive/backup.h"
#include "core/archive/export.h"
#include "core/archive/import.h"
#include "core/util/wait.h"
#include "ui/book_pdf.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

using namespace velloria;
using namespace velloria::bench;

namespace {

double msOf(const std::function<void()>& work)
{
    QElapsedTimer t;
    t.start();
    work();
    return double(t.nsecsElapsed()) / 1e6;
}

// The longest gap of a 1 ms timer on the interface thread while `work` runs.
double longestWaitMs(const std::function<void()>& work)
{
    qint64 longest = 0;
    QElapsedTimer gap;
    QTimer tick;
    tick.setInterval(1);
    tick.setTimerType(Qt::PreciseTimer);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        longest = std::max(longest, gap.nsecsElapsed());
        gap.restart();
    });
    gap.start();
    tick.start();
    work();
    tick.stop();
    return double(longest) / 1e6;
}

// A copy on a worker while the interface thread runs a 1 ms timer: its longest gap is how long
// the interface was held. The same timer with nothing running beside it, as long, shows what
// the machine alone holds it (other processes, the disk).
void backUp(const QString& diary, int count)
{
    const QByteArray n = QByteArray::number(count);
    DiaryBackups backups(diary);
    double backupMs = 0;
    const double waited = longestWaitMs([&] {
        backupMs = msOf([&] { awaitTask(backups.backUp(QStringLiteral("13800000000"))); });
    });
    const double alone = longestWaitMs([&] {
        QEventLoop idle;
        QTimer::singleShot(int(backupMs), Qt::PreciseTimer, &idle, &QEventLoop::quit);
        idle.exec();
    });
    report("backup of " + n + " entries, off the interface thread", backupMs, "ms",
           count == 100000 ? 3000 : 0);
    report("  longest the interface thread waited meanwhile", waited, "ms", 16);
    report("  the same timer, as long, with no backup beside it", alone, "ms");
}

void run(const QString& dir, int count)
{
    const QString diary = QDir(dir).filePath(QStringLiteral("diary_%1.db").arg(count));
    fillDiary(diary, count);
    const QByteArray n = QByteArray::number(count);

    const QString md = QDir(dir).filePath(QStringLiteral("md_%1").arg(count));
    QDir().mkpath(md);
    report("export to Markdown, " + n + " entries", msOf([&] {
               const DiaryRecords all = readDiary(diary);
               writeExport(md, markdownTree(all.entries, all.summaries));
           }),
           "ms", count == 10000 ? 2000 : 0);

    const QString json = QDir(dir).filePath(QStringLiteral("diary_%1.json").arg(count));
    QFile::remove(json);
    double ms = 0;
    double peak = peakMb([&] {
        ms = msOf([&] {
            const DiaryRecords all = readDiary(diary);
            writeJsonExport(json, all.entries, all.summaries);
        });
    });
    report("export to JSON, " + n + " entries", ms, "ms", count == 10000 ? 2000 : 0);
    report("  peak resident memory meanwhile", peak, "MB");
    std::printf("  (the JSON file is %.1f MB)\n", QFileInfo(json).size() / 1e6);

    // As the store imports: the file, then the diary it goes into, then the plan.
    const QString empty = QDir(dir).filePath(QStringLiteral("empty_%1.db").arg(count));
    QFile::remove(empty);
    auto db = LocalDb::open(empty);
    const auto importOnce = [&] {
        const ImportFile file = readImportFile(json);
        const ImportPlan plan = planImport(HeldDiary::read(empty), file);
        db->addRecords(plan.entries, plan.summaries);
    };
    peak = peakMb([&] { ms = msOf(importOnce); });
    report("import of that JSON into an empty diary", ms, "ms");
    report("  peak resident memory meanwhile", peak, "MB");
    peak = peakMb([&] { ms = msOf(importOnce); });
    report("the same import again (adds nothing)", ms, "ms");
    report("  peak resident memory meanwhile", peak, "MB");
    db.reset();

    backUp(diary, count);

    if (count == 10000) {
        const DiaryRecords all = readDiary(diary);
        // Three a day: 365 entries are the newest 122 days.
        const BookRange range{QDate(2026, 12, 16).addDays(-121), QDate(2026, 12, 16), true};
        const QString pdf = QDir(dir).filePath(QStringLiteral("book.pdf"));
        int entries = bookEntryCount(all.entries, range);
        report("PDF book of " + QByteArray::number(entries) + " entries",
               msOf([&] { printBook(all.entries, all.summaries, range, pdf); }), "ms");
        std::printf("  (%.1f MB)\n", QFileInfo(pdf).size() / 1e6);
    }
}

} // namespace

// An import as the store makes it, in a process of its own: the file read, the diary it goes
// into read, the plan, the write; the peak of memory over it all.
int importAlone(const QString& file, const QString& diary)
{
    auto db = LocalDb::open(diary);
    double ms = 0;
    QString outcome;
    const double peak = peakMb([&] {
        ms = msOf([&] {
            try {
                const ImportFile read = readImportFile(file);
                const ImportPlan plan = planImport(HeldDiary::read(diary), read);
                const LocalDb::Added added = db->addRecords(plan.entries, plan.summaries);
                outcome = QStringLiteral("%1 entries added").arg(added.entries);
            } catch (const ImportError& e) {
                outcome = e.message;
            }
        });
    });
    std::printf("  %s\n", qPrintable(outcome));
    report("import of " + QFileInfo(file).fileName().toUtf8() + ", a process of its own", ms, "ms");
    report("  peak resident memory meanwhile", peak, "MB");
    return 0;
}

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc == 4 && QByteArray(argv[1]) == "import")
        return importAlone(QString::fromLocal8Bit(argv[2]), QString::fromLocal8Bit(argv[3]));
    if (argc >= 2 && QByteArray(argv[1]) == "backup") { // the backups alone, RUNS times each
        const QString dir = argc > 2 ? QString::fromLocal8Bit(argv[2]) : QDir::tempPath();
        const int runs = argc > 3 ? std::max(1, QByteArray(argv[3]).toInt()) : 1;
        for (const int count : {10000, 100000}) {
            const QString diary = QDir(dir).filePath(QStringLiteral("diary_%1.db").arg(count));
            fillDiary(diary, count);
            for (int i = 0; i < runs; ++i)
                backUp(diary, count);
        }
        return 0;
    }
    const QString dir = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QDir::tempPath();
    run(dir, 10000);
    run(dir, 100000);
    return 0;
}
