// Start-up of the whole app on a large diary, beside a bare Qt window, and the timeline's
// rebuild after a save.
//   bench_startup run DIR      prints the figures (seeds diaries in DIR, starts the children)
//   bench_startup bare         a bare Qt window; prints "painted" on its first paint
//   bench_startup app FILE     the app as main starts it on FILE; prints what it measured
//   bench_startup seed FILE N  a signed-in diary of N entries for the real app, its token in
//                              the system's keychain (bench/startup_outside.py)
#include "bench_rows.h"
#include "bench_util.h"
#include "text_floor.h"

#include "core/search/search.h"
#include "core/storage/db.h"
#include "core/storage/drafts.h"
#include "core/store/local_encryption.h"
#include "core/store/store.h"
#include "core/util/wait.h"
#include "platform/keychain_credential_store.h"
#include "platform/single_instance.h"
#include "platform/system_fonts.h"
#include "support/memory_credential_store.h"
#include "ui/app/diary_app.h"
#include "ui/app/diary_lock.h"
#include "ui/app/open_diary.h"
#include "ui/pages/timeline_page.h"
#include "ui/theme.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include <time.h>
#include <unistd.h>

using namespace velloria;
using namespace velloria::bench;

namespace {

long peakKiB()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:")) return line.mid(6).trimmed().split(' ').value(0).toLong();
    return 0;
}

// Where the resident memory lies, by mapped file (the heap and anonymous maps as one line
// each), largest first: what the process has loaded by now.
void printMaps()
{
    QFile smaps(QStringLiteral("/proc/self/smaps"));
    if (!smaps.open(QIODevice::ReadOnly)) return;
    QHash<QString, long> rss;
    QString current;
    for (const QByteArray& line : smaps.readAll().split('\n')) {
        const QList<QByteArray> f = line.simplified().split(' ');
        if (f.size() >= 5 && f[0].contains('-') && !f[0].endsWith(':')) {
            current = f.size() >= 6 ? QString::fromUtf8(f[5]) : QStringLiteral("[anonymous]");
        } else if (line.startsWith("Rss:")) {
            rss[current] += f.value(1).toLong();
        }
    }
    QList<std::pair<long, QString>> rows;
    for (auto it = rss.cbegin(); it != rss.cend(); ++it)
        rows.append({it.value(), it.key()});
    std::sort(rows.begin(), rows.end(), std::greater<>());
    for (const auto& [kib, name] : rows.mid(0, 40))
        std::printf("map %7.2f MiB %s\n", kib / 1024.0, qPrintable(name));
}

// A diary of `entries` entries of about 300 characters over the years, and `summaries`
// summaries, signed in to a server that is not there (start-up's sync fails at once).
void seed(const QString& path, int entries, int summaries)
{
    QFile::remove(path);
    {
        auto db = LocalDb::open(path);
        db->setSetting(QStringLiteral("server_url"), QStringLiteral("http://127.0.0.1:9"));
        db->setSetting(QStringLiteral("phone"), QStringLiteral("13800000000"));
    }
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(raw);
    SQLite::Statement insertEntry(raw, "INSERT INTO entries VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    SQLite::Statement insertSummary(raw, "INSERT INTO summaries VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    const QDate last(2026, 12, 16);
    for (int i = 0; i < entries; ++i) {
        Entry e;
        e.id = QStringLiteral("%1").arg(0x18f3a2b4c5d6eLL + i, 0, 16);
        e.entryDate = last.addDays(-(i * 3650 / std::max(entries, 1))).toString(Qt::ISODate);
        e.title = QStringLiteral("第%1篇").arg(i);
        e.subtitle = QStringLiteral("一个平常的日子");
        e.text = chineseText(300, i);
        e.polishStatus = QStringLiteral("done");
        e.createdAt = e.entryDate + QStringLiteral("T21:00:00.000");
        e.updatedAt = e.createdAt;
        e.seq = i + 1;
        insertRow(insertEntry, e.toRow().values());
    }
    for (int i = 0; i < summaries; ++i) {
        Summary s;
        const QDate end = last.addDays(-7 * i - 3);
        s.id = QStringLiteral("sum%1").arg(i);
        s.periodType = QStringLiteral("week");
        int isoYear = 0;
        const int week = end.weekNumber(&isoYear);
        s.periodKey = QStringLiteral("%1-W%2").arg(isoYear).arg(week, 2, 10, QLatin1Char('0'));
        s.startDate = end.addDays(-6).toString(Qt::ISODate);
        s.endDate = end.toString(Qt::ISODate);
        s.title = QStringLiteral("第%1周小结").arg(i);
        s.content = QStringLiteral("## 本周\n\n") + chineseText(400, 100000 + i);
        s.generatedAt = s.endDate + QStringLiteral("T23:00:00.000");
        s.updatedAt = s.generatedAt;
        s.seq = entries + i + 1;
        insertRow(insertSummary, s.toRow().values());
    }
    tx.commit();
}

// Runs `then` once a widget for which `matches` holds has been painted for the first time.
void onFirstPaint(std::function<bool(QObject*)> matches, std::function<void()> then)
{
    struct Filter : QObject {
        std::function<bool(QObject*)> matches;
        std::function<void()> then;
        bool eventFilter(QObject* watched, QEvent* event) override
        {
            if (event->type() == QEvent::Paint && then && matches(watched)) {
                // After this paint has reached the window.
                QTimer::singleShot(0, [f = std::exchange(then, {})] { f(); });
            }
            return false;
        }
    };
    auto* filter = new Filter;
    filter->matches = std::move(matches);
    filter->then = std::move(then);
    filter->setParent(qApp);
    qApp->installEventFilter(filter);
}

// Milliseconds since the process started (its start time in /proc, in clock ticks since boot).
double sinceExec()
{
    QFile stat(QStringLiteral("/proc/self/stat"));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    const double startedS = fields.value(19).toDouble() / double(sysconf(_SC_CLK_TCK));
    timespec now{};
    clock_gettime(CLOCK_BOOTTIME, &now);
    return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - startedS) * 1000;
}

// With VELLORIA_BENCH_PHASES set, the time each step of the start was reached, from exec (to the
// clock's tick, 10 ms) and from the first step (to the microsecond).
class Phases {
public:
    void operator()(const char* name)
    {
        if (!m_on) return;
        if (!m_clock.isValid()) {
            m_clock.start();
            std::printf("phase %-28s %7.2f ms from exec\n", name, sinceExec());
        } else {
            std::printf("phase %-28s %7.2f ms\n", name, double(m_clock.nsecsElapsed()) / 1e6);
        }
    }

private:
    bool m_on = qEnvironmentVariableIsSet("VELLORIA_BENCH_PHASES");
    QElapsedTimer m_clock;
};

// Shows `window`, says "painted" once its first paint is done, and ends.
int showUntilPainted(QApplication& app, QWidget& window, Phases& phase)
{
    onFirstPaint([&](QObject* o) { return o == &window; },
                 [&phase] {
                     phase("painted");
                     std::printf("painted %ld\n", peakKiB());
                     if (qEnvironmentVariableIsSet("VELLORIA_BENCH_MAPS")) printMaps();
                     std::fflush(stdout);
                     QCoreApplication::exit(0);
                 });
    window.show();
    phase("shown");
    return app.exec();
}

int bare(int argc, char** argv)
{
    Phases phase;
    phase("main");
    QApplication app(argc, argv);
    phase("toolkit");
    QWidget window;
    window.resize(1200, 800);
    return showUntilPainted(app, window, phase);
}

// The text floor: a bare window that paints the first screen's cards of serif CJK text.
int bareText(int argc, char** argv)
{
    Phases phase;
    phase("main");
    QApplication app(argc, argv);
    phase("toolkit");
    TextCards window;
    window.resize(1200, 800);
    return showUntilPainted(app, window, phase);
}

// A signed-in diary as the real app finds it at start: the built-in server's address and the
// phone in its settings, the token in the system's keychain (a Secret Service on the session
// bus), `entries` entries and 500 summaries.
int seedSignedIn(int argc, char** argv, const QString& path, int entries)
{
    QCoreApplication app(argc, argv);
    QDir().mkpath(QFileInfo(path).path());
    seed(path, entries, 500);
    LocalDb::open(path)->setSetting(QStringLiteral("server_url"), defaultServerUrl());
    KeychainCredentialStore keychain(QStringLiteral("Velloria"));
    awaitTask(keychain.write(DiaryStore::kTokenKey, QStringLiteral("bench-token")));
    return 0;
}

// As main does for a diary without a passcode (the diary held and its files opened on a worker
// before the toolkit starts and while the look is set up, then the diary opened from them), with
// the keychain replaced by memory (a D-Bus round trip is not the app's).
int runApp(int argc, char** argv, const QString& path)
{
    Phases phase;
    phase("main");
    SystemFonts fonts;
    QApplication::setApplicationName(QStringLiteral("Velloria"));
    SingleInstance instance(path);
    if (!instance.hold()) return 2;
    std::optional<DiaryLock::Opening> opening = DiaryLock::beginOpening(path);
    if (!opening) return 2;
    QApplication app(argc, argv);
    phase("toolkit");
    applyPaperTheme(app);
    phase("theme");
    opening->waitForFinished();
    DiaryFiles files = opening->result().take();
    phase("files open");
    std::shared_ptr<LocalDb> db = files.db;
    auto keychain = std::make_shared<test::MemoryCredentialStore>();
    keychain->items.insert(DiaryStore::kTokenKey, QStringLiteral("bench-token"));
    OpenDiary diary(path, {}, std::move(files), keychain);
    DiaryStore& store = diary.store();
    DiaryApp& window = diary.window();
    window.resize(1200, 800);
    phase("diary and window made");

    // The first paint of the timeline's rows.
    const auto isRows = [](QObject* o) { return qobject_cast<TimelineList*>(o->parent()); };
    onFirstPaint(isRows, [&] {
        TimelinePage* timeline = window.findChild<TimelinePage*>();
        phase("painted");
        std::printf("painted %ld\n", peakKiB());
        if (qEnvironmentVariableIsSet("VELLORIA_BENCH_MAPS")) printMaps();
        std::fflush(stdout);
        if (qEnvironmentVariableIsSet("VELLORIA_BENCH_PAINT_ONLY")) std::_Exit(0);
        // The rest of the diary arrives in the background; then a save's rebuild is timed.
        QTimer* wait = new QTimer(&app);
        QObject::connect(wait, &QTimer::timeout, &app, [&, wait, timeline] {
            if (!db->entriesLoaded() || store.entries().size() < 100) return;
            wait->stop();
            std::printf("loaded %lld %ld\n", static_cast<long long>(store.entries().size()),
                        peakKiB());
            // What a save does after its write: the lists read again and the page rebuilt
            // from them, then the view painted.
            const Entry newest = *db->entryById(store.entries().first().id);
            int writes = 0;
            const double rebuild = medianMs(21, [&] {
                db->upsertEntry(newest.copyWith(
                    false, {.updatedAt = QStringLiteral("2030-01-01T00:00:%1.000Z")
                                             .arg(++writes % 60, 2, 10, QLatin1Char('0'))}));
                store.refreshLists();
                timeline->list()->viewport()->repaint();
            });
            // What a sync that pushed and pulled nothing does after its run.
            const double idle = medianMs(21, [&] {
                store.refreshLists();
                timeline->list()->viewport()->repaint();
            });
            std::printf("rebuild %.3f\nidle %.3f\n", rebuild, idle);
            std::fflush(stdout);
            QCoreApplication::exit(0);
        });
        wait->start(5);
    });
    window.show();
    phase("shown");
    return app.exec();
}

struct Child {
    double ms = 0;
    QStringList lines;
};

// Starts this program in `mode`, with settings of its own in `configHome` (whatever the user's
// settings say, a dark scheme or a window's place, the start measured is the same); the time is
// from the start to its "painted" line.
Child child(const QStringList& args, const QString& configHome)
{
    QProcess p;
    p.setProgram(QCoreApplication::applicationFilePath());
    p.setArguments(args);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
    p.setProcessEnvironment(env);
    QElapsedTimer t;
    t.start();
    p.start();
    p.waitForStarted();
    Child c;
    QByteArray out;
    while (!out.contains("painted") && p.waitForReadyRead(30000))
        out += p.readAllStandardOutput();
    c.ms = double(t.nsecsElapsed()) / 1e6;
    p.waitForFinished(120000);
    out += p.readAllStandardOutput();
    c.lines = QString::fromUtf8(out).split('\n', Qt::SkipEmptyParts);
    // A start that never painted has no time to count: say so, with what it wrote, rather than
    // report a figure of nothing.
    if (!out.contains("painted") || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        std::fprintf(stderr, "bench_startup %s did not paint and exit cleanly (exit %d):\n%s\n",
                     qPrintable(args.join(' ')), p.exitCode(),
                     p.readAllStandardError().constData());
        std::exit(1);
    }
    return c;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

QStringList field(const Child& c, const QString& key)
{
    for (const QString& l : c.lines)
        if (l.startsWith(key + ' ')) return l.split(' ');
    return {};
}

// The diary, its drafts and its search index as the app leaves them when it quits: the
// write-ahead logs folded in and gone, as the last connection's close does. The app's child ends
// with its diary still open (its first sync still waits on the network) after writing the
// rebuild's saves: without this, every later start would first read back megabytes of log no
// user's start meets.
void closeAsAtQuit(const QString& path)
{
    for (const QString& file : {path, DraftStore::pathBeside(path), DiarySearch::pathBeside(path)})
        if (QFileInfo::exists(file))
            SQLite::Database(file.toStdString(), SQLite::OPEN_READWRITE)
                .exec("PRAGMA wal_checkpoint(TRUNCATE)");
}

// Starts of each program, one after the other in turn, so that a machine that grows busy or quiet
// meets all three alike.
constexpr int kRounds = 21;

int run(const QString& dir)
{
    struct Size {
        int entries;
        double startTarget, memoryTarget, rebuildTarget;
        bool ratioTarget;
    };
    for (const Size size : {Size{10000, 0, 80, 16, true}, Size{100000, 500, 200, 0, false}}) {
        const QString path = QDir(dir).filePath(QStringLiteral("diary-%1.db").arg(size.entries));
        const QString config = QDir(dir).filePath(QStringLiteral("config-%1").arg(size.entries));
        seed(path, size.entries, 500);
        std::vector<double> bareMs, textMs, appMs, barePeak, textPeak, paintedPeak, loadedPeak,
            rebuildMs, idleMs;
        for (int round = 0; round < kRounds; ++round) {
            const Child bare = child({QStringLiteral("bare")}, config);
            bareMs.push_back(bare.ms);
            barePeak.push_back(field(bare, "painted").value(1).toDouble() / 1024);
            const Child text = child({QStringLiteral("text")}, config);
            textMs.push_back(text.ms);
            textPeak.push_back(field(text, "painted").value(1).toDouble() / 1024);
            const Child c = child({QStringLiteral("app"), path}, config);
            closeAsAtQuit(path);
            appMs.push_back(c.ms);
            paintedPeak.push_back(field(c, "painted").value(1).toDouble() / 1024);
            loadedPeak.push_back(field(c, "loaded").value(2).toDouble() / 1024);
            rebuildMs.push_back(field(c, "rebuild").value(1).toDouble());
            idleMs.push_back(field(c, "idle").value(1).toDouble());
        }
        const QByteArray n = QByteArray::number(size.entries);
        report("start to a painted bare Qt window (median of " + QByteArray::number(kRounds) + ")",
               median(bareMs), "ms");
        report("start to the painted timeline, " + n + " entries + 500 summaries", median(appMs),
               "ms", size.startTarget);
        report("start to a painted window of the same cards of CJK text (the text floor)",
               median(textMs), "ms");
        report("  ratio to the bare window", median(appMs) / median(bareMs), "x",
               size.ratioTarget ? 2 : 0);
        report("  ratio to the text floor", median(appMs) / median(textMs), "x",
               size.ratioTarget ? 1.2 : 0);
        report("peak memory of the bare Qt window at its paint", median(barePeak), "MiB");
        report("peak memory of the text floor at its paint", median(textPeak), "MiB");
        report("  peak memory at the first paint", median(paintedPeak), "MiB");
        report("  peak memory once the whole diary is read", median(loadedPeak), "MiB",
               size.memoryTarget);
        report("  ratio to the bare window, once read", median(loadedPeak) / median(barePeak), "x");
        report("  ratio to the text floor, once read", median(loadedPeak) / median(textPeak), "x");
        report("  timeline rebuild after a save (lists + model + paint)", median(rebuildMs), "ms",
               size.rebuildTarget);
        report("  after a sync that wrote nothing (no list read, no model work; paint)",
               median(idleMs), "ms");
    }
    return 0;
}

// The seeded diary behind a passcode: this computer's copy encrypted, the app starting on its
// lock page.
int lockSeeded(int argc, char** argv, const QString& path)
{
    QCoreApplication app(argc, argv);
    LocalEncryption(path).turnOn(QStringLiteral("13800000000"), QStringLiteral("bench passcode"),
                                 {}, PasscodeHashing::cheapest());
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString();
    if (mode == QLatin1String("bare")) return bare(argc, argv);
    if (mode == QLatin1String("text")) return bareText(argc, argv);
    if (mode == QLatin1String("app") && argc > 2)
        return runApp(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (mode == QLatin1String("seed") && argc > 3)
        return seedSignedIn(argc, argv, QString::fromLocal8Bit(argv[2]), std::atoi(argv[3]));
    if (mode == QLatin1String("lock") && argc > 2)
        return lockSeeded(argc, argv, QString::fromLocal8Bit(argv[2]));
    if (mode == QLatin1String("run") && argc > 2) {
        QCoreApplication app(argc, argv);
        return run(QString::fromLocal8Bit(argv[2]));
    }
    std::fprintf(
        stderr,
        "usage: bench_startup run DIR | bare | text | app FILE | seed FILE ENTRIES | lock FILE\n");
    return 2;
}
