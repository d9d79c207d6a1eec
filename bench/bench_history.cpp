// The diary over time as a user meets it, from diaries of 10,000 and 100,000 entries of about 300
// characters (three a day, and 100,000 in ten years: 27 a day, the densest months and years):
// - the calendar's page turned by PageUp, a month and a year (the heat map): the key pressed, the
//   days read from the diary, counted, the page's note and 那年今日 read, and the whole page
//   painted;
// - 写作统计 opened: the page made and shown, the record counted (from the search's index, and,
//   while the index is behind the diary, from every text) and the page painted; with the longest
//   the interface thread was held meanwhile;
// - and, beneath them, the diary's read and the count of every text alone.
//   bench_history DIR
#include "bench_rows.h"
#include "bench_util.h"

#include "core/history/on_this_day.h"
#include "core/history/writing_record.h"
#include "core/model/clock.h"
#include "core/search/search.h"
#include "core/storage/db.h"
#include "core/storage/diary_reader.h"
#include "core/store/store.h"
#include "core/util/wait.h"
#include "support/memory_credential_store.h"
#include "ui/pages/calendar_page.h"
#include "ui/pages/writing_record_page.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace velloria;
using namespace velloria::bench;

namespace {

// The longest the interface thread went without turning its event loop while it was watched: a
// timer of 1 ms notes the gaps between its ticks.
class StallWatch {
public:
    StallWatch()
    {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            m_longest = std::max(m_longest, double(m_since.nsecsElapsed()) / 1e6);
            m_since.restart();
        });
    }
    void start()
    {
        m_longest = 0;
        m_since.start();
        m_timer.start();
    }
    double stop()
    {
        m_timer.stop();
        return std::max(m_longest, double(m_since.nsecsElapsed()) / 1e6);
    }

private:
    QTimer m_timer;
    QElapsedTimer m_since;
    double m_longest = 0;
};

struct Diary {
    QByteArray name;
    int entries;
    int perDay;
};

// 写作统计 opened `rounds` times: from the page made to the record counted and painted, median;
// and the longest the interface thread was held, worst of the rounds.
std::pair<double, double> openRecord(DiaryStore& store, int rounds)
{
    std::vector<double> times;
    double held = 0;
    StallWatch watch;
    for (int i = 0; i < rounds; ++i) {
        QElapsedTimer t;
        t.start();
        watch.start();
        WritingRecordPage page(store, false);
        page.resize(880, 800);
        QSignalSpy counted(&page, &WritingRecordPage::counted);
        page.show();
        spinUntil([&] { return counted.size() > 0; });
        QImage frame(page.size(), QImage::Format_ARGB32_Premultiplied);
        page.render(&frame);
        times.push_back(double(t.nsecsElapsed()) / 1e6);
        held = std::max(held, watch.stop());
        if (!page.record()) std::fprintf(stderr, "写作统计 was not counted\n");
    }
    std::sort(times.begin(), times.end());
    return {times[times.size() / 2], held};
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    applyPaperTheme(app);
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_history DIR\n");
        return 2;
    }
    const QDate today(2026, 12, 17);
    Clock::pin(QDateTime(today, QTime(21, 0)).toMSecsSinceEpoch() * 1000);
    const QDir dir(QString::fromLocal8Bit(argv[1]));
    for (const Diary& diary :
         {Diary{"10,000 entries", 10000, 3}, Diary{"100,000 entries", 100000, 3},
          Diary{"100,000 entries in ten years", 100000, 27}}) {
        const QString path =
            dir.filePath(QStringLiteral("history-%1-%2.db").arg(diary.entries).arg(diary.perDay));
        const QString indexPath = DiarySearch::pathBeside(path);
        fillDiary(path, diary.entries, diary.perDay);
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(indexPath + QLatin1String(suffix));
        std::printf("-- %s (%d a day)\n", diary.name.constData(), diary.perDay);

        {
            // The app's own store over the diary and its search's index, built and caught up as
            // after any start.
            std::shared_ptr<LocalDb> db = LocalDb::open(path);
            auto credentials = std::make_shared<test::MemoryCredentialStore>();
            credentials->items.insert(DiaryStore::kTokenKey, QStringLiteral("bench"));
            DiaryStore store(db, credentials, QStringLiteral("http://127.0.0.1:9"));
            QTemporaryDir drafts;
            store.useDrafts(DraftStore::open(drafts.filePath("drafts.db")));
            auto search = std::make_shared<DiarySearch>(indexPath, path);
            store.useSearch(search);
            awaitTask(store.load());
            spinUntil([&] { return !store.syncing() && db->entriesLoaded(); });
            spinUntil([&] { return awaitTask(search->writtenDays()).has_value(); });

            // The calendar as the book's right page, its days the keyboard's.
            CalendarPage page(store, today, true);
            page.resize(880, 800);
            page.show();
            QImage frame(page.size(), QImage::Format_ARGB32_Premultiplied);
            page.render(&frame); // fonts and the first layout, as the page's first paint has them
            page.dayView()->setFocus();
            int turn = 0;
            // PageUp through the months (or years) the diary holds, then back down, so that every
            // page turned to holds entries.
            const auto turned = [&](int span) {
                const Qt::Key key = (turn++ / span) % 2 ? Qt::Key_PageDown : Qt::Key_PageUp;
                QTest::keyClick(page.dayView(), key);
                page.render(&frame);
            };
            const double month = medianMs(21, [&] { turned(10); });
            report("a month turned to by PageUp: read, counted, painted, " + diary.name, month,
                   "ms", 16);
            page.showYear(true);
            turn = 0;
            page.render(&frame);
            const double year = medianMs(11, [&] { turned(4); });
            report("a year turned to by PageUp: read, counted, painted, " + diary.name, year, "ms",
                   50);

            // The store's own work after a start (its first sync's end) has settled, as when a
            // user opens the page; it is not the page's.
            QElapsedTimer idle;
            idle.start();
            spinUntil([&] { return idle.elapsed() > 2000; });
            const auto [record, held] = openRecord(store, 7);
            report("写作统计 opened, counted from the index and painted, " + diary.name, record,
                   "ms", 100);
            report("  the longest the interface thread was held meanwhile", held, "ms", 16);
        }
        {
            // The same while the index is behind the diary (the first moments after a start, or
            // without search): every text read and counted off the interface thread.
            std::shared_ptr<LocalDb> db = LocalDb::open(path);
            DiaryStore store(db, std::make_shared<test::MemoryCredentialStore>(),
                             QStringLiteral("http://127.0.0.1:9"));
            QTemporaryDir drafts;
            store.useDrafts(DraftStore::open(drafts.filePath("drafts.db")));
            awaitTask(store.load());
            const auto [record, held] = openRecord(store, 5);
            report("写作统计 opened, every text read and counted, painted, " + diary.name, record,
                   "ms");
            report("  the longest the interface thread was held meanwhile", held, "ms", 16);
        }

        const auto reader = DiaryReader::open(path);
        QList<DayTally> days;
        const double scan = medianMs(
            5, [&] { reader->forEachListedText([](QUtf8StringView, QUtf8StringView) {}); });
        const double tally = medianMs(5, [&] { days = tallyDays(*reader); });
        WritingRecord summed;
        const double runs = medianMs(5, [&] { summed = WritingRecord::of(days, today); });
        report("  beneath it: every text read alone", scan, "ms");
        report("  beneath it: every text read and counted", tally, "ms");
        report("  beneath it: the runs and the months of " + QByteArray::number(days.size()) +
                   " days",
               runs, "ms");
        QList<QDate> written;
        for (const DayTally& t : days)
            written.append(t.day);
        report("  那年今日 among " + QByteArray::number(days.size()) + " days",
               medianMs(5, [&] { onThisDay(written, today); }), "ms");
        std::printf("  (%d days, %lld characters, longest run %d)\n", summed.days,
                    static_cast<long long>(summed.written), summed.longestRun);
    }
    Clock::pin(std::nullopt);
    return 0;
}
