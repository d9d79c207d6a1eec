// The diary over time, from a diary of 10,000 and 100,000 entries of about 300 characters: a
// month and a year of the calendar read and painted as it opens or turns a page, and the record
// of the writing as 写作统计 counts it while the search's index is behind the diary (every
// entry's whole text read and counted, then the runs and the months), off the interface thread;
// from the index, bench_search.
//   bench_history DIR
#include "bench_rows.h"
#include "bench_util.h"

#include "core/history/on_this_day.h"
#include "core/history/writing_record.h"
#include "core/storage/db.h"
#include "core/storage/diary_reader.h"
#include "ui/pages/calendar_page.h"
#include "ui/theme.h"

#include <QApplication>
#include <QDir>

using namespace velloria;
using namespace velloria::bench;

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
    for (const int entries : {10000, 100000}) {
        const QString path = QDir(QString::fromLocal8Bit(argv[1]))
                                 .filePath(QStringLiteral("history-%1.db").arg(entries));
        fillDiary(path, entries);
        {
            // A month turned to: its days read from the file, counted and painted, as the
            // calendar does at PageUp.
            const auto db = LocalDb::open(path);
            CalendarModel model;
            MonthView view(&model);
            view.resize(760, 560);
            view.grab(); // fonts and the view's first layout, as the page's first paint has them
            int month = 0;
            const double turned = medianMs(21, [&] {
                const DayGrid grid = DayGrid::ofMonth(2025, 1 + month++ % 12);
                model.setMonth(grid, tallyDays(*db, grid.first, grid.first.addDays(grid.days - 1)),
                               {}, today);
                view.grab();
            });
            report("calendar, " + QByteArray::number(entries) +
                       " entries: a month read and painted",
                   turned, "ms", 16);
            // A year turned to in the heat map: its days read, counted and painted.
            YearView year(&model);
            year.resize(760, 200);
            model.setDays(CalendarModel::Span::Year, DayGrid::ofYear(2024), {}, {}, today);
            year.grab();
            int shown = 0;
            const double yearTurned = medianMs(11, [&] {
                const DayGrid grid = DayGrid::ofYear(2016 + shown++ % 10);
                model.setDays(CalendarModel::Span::Year, grid,
                              tallyDays(*db, grid.first, grid.last()), {}, today);
                year.grab();
            });
            report("calendar, " + QByteArray::number(entries) + " entries: a year read and painted",
                   yearTurned, "ms", 50);
        }
        const auto reader = DiaryReader::open(path);
        WritingRecord record;
        QList<DayTally> days;
        const double tally = medianMs(5, [&] { days = tallyDays(*reader); });
        const double scan = medianMs(
            5, [&] { reader->forEachListedText([](QUtf8StringView, QUtf8StringView) {}); });
        report("writing record, " + QByteArray::number(entries) + " entries: the read alone", scan,
               "ms");
        const double summed = medianMs(5, [&] { record = WritingRecord::of(days, today); });
        QList<QDate> written;
        for (const DayTally& t : days)
            written.append(t.day);
        const double earlier = medianMs(5, [&] { onThisDay(written, today); });
        const QByteArray n = QByteArray::number(entries);
        report("writing record, " + n + " entries: read and count every text", tally, "ms");
        report("writing record, " + n + " entries: runs and months", summed, "ms");
        report("writing record, " + n + " entries: the whole, every text read (no index yet)",
               tally + summed, "ms");
        report("那年今日 among " + QByteArray::number(days.size()) + " days", earlier, "ms");
        std::printf("  (%d days, %lld characters, longest run %d)\n", record.days,
                    static_cast<long long>(record.written), record.longestRun);
    }
    return 0;
}
