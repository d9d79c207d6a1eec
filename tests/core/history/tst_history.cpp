/*
 * Checks the date grids, length counting, runs, totals, "on this day" picks and diary tallies of
 * the history code with Qt Test. Most checks are tables: a slot ending in _data fills rows, and
 * the slot of the same name without the suffix runs once per row, fetching columns by name. The
 * history arithmetic is tested on dates and texts held in memory. The last two tests write a real
 * diary file through LocalDb in a temporary directory and then read it back through DiaryReader or
 * by path, so the writes must come before the reading.
 */
#include "core/history/day_grid.h"
#include "core/history/on_this_day.h"
#include "core/history/writing_record.h"
#include "core/history/written.h"
#include "core/storage/db.h"
#include "core/storage/diary_reader.h"

#include <QTemporaryDir>

#include <QTest>

using namespace velloria;

namespace {

QDate d(const char* iso)
{
    return QDate::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// Days written, each with one entry of 10 characters.
QList<DayTally> daysOf(const QStringList& isoDays)
{
    // Goes through DayTallies, as real entries do, so the input may be out of order: days() gives
    // its list by ascending date, as totalsAndMonths checks.
    DayTallies tallies;
    for (const QString& day : isoDays)
        tallies.add(QDate::fromString(day, Qt::ISODate), 10);
    return tallies.days();
}

} // namespace

// Qt Test finds the private slots by name. Renaming a slot without its _data partner leaves it
// with no rows, and its QFETCH calls then fail.
class TestHistory : public QObject {
    Q_OBJECT

private slots:
    // Weeks from Monday, only the weeks the month (or the year: month 0) touches.
    void dayGrids_data()
    {
        QTest::addColumn<int>("year");
        QTest::addColumn<int>("month");
        // Empty cells before the first day, counting from Monday as 0. The weeks column is leading
        // plus days, divided by 7 and rounded up: August 2026 has 5 + 31 = 36 cells' worth, so 6
        // rows, while May 2026 has 4 + 31 = 35 and fits in 5.
        QTest::addColumn<int>("leading");
        QTest::addColumn<int>("days");
        QTest::addColumn<int>("weeks");
        // Months that begin on each day of the week.
        QTest::newRow("Monday: 2026-06") << 2026 << 6 << 0 << 30 << 5;
        QTest::newRow("Tuesday: 2026-09") << 2026 << 9 << 1 << 30 << 5;
        QTest::newRow("Wednesday: 2026-04") << 2026 << 4 << 2 << 30 << 5;
        QTest::newRow("Thursday: 2027-04") << 2027 << 4 << 3 << 30 << 5;
        QTest::newRow("Friday: 2026-05") << 2026 << 5 << 4 << 31 << 5;
        QTest::newRow("Saturday: 2026-08") << 2026 << 8 << 5 << 31 << 6;
        QTest::newRow("Sunday: 2026-03") << 2026 << 3 << 6 << 31 << 6;
        // February: four rows when a common one begins on a Monday, a leap one's 29 days.
        QTest::newRow("common February on a Monday: 2027-02") << 2027 << 2 << 0 << 28 << 4;
        QTest::newRow("leap February: 2028-02") << 2028 << 2 << 1 << 29 << 5;
        QTest::newRow("leap February on a Sunday: 2032-02") << 2032 << 2 << 6 << 29 << 5;
        QTest::newRow("December: 2026-12") << 2026 << 12 << 1 << 31 << 5;
        // Years: 53 weeks, 54 for a leap year that begins on a Sunday.
        QTest::newRow("year on a Thursday: 2026") << 2026 << 0 << 3 << 365 << 53;
        QTest::newRow("leap year on a Monday: 2024") << 2024 << 0 << 0 << 366 << 53;
        // 6 + 365 = 371 is exactly 53 times 7, so the last row is full. The one extra day of 2012
        // makes 372 and opens a 54th row.
        QTest::newRow("year on a Sunday: 2023") << 2023 << 0 << 6 << 365 << 53;
        QTest::newRow("leap year on a Sunday: 2012") << 2012 << 0 << 6 << 366 << 54;
        QTest::newRow("year on a Monday: 2029") << 2029 << 0 << 0 << 365 << 53;
    }
    void dayGrids()
    {
        QFETCH(int, year);
        QFETCH(int, month);
        QFETCH(int, leading);
        QFETCH(int, days);
        QFETCH(int, weeks);
        const DayGrid grid = month ? DayGrid::ofMonth(year, month) : DayGrid::ofYear(year);
        QCOMPARE(grid.leading, leading);
        QCOMPARE(grid.days, days);
        QCOMPARE(grid.weeks, weeks);
        // Every cell: each day once, in its own row and column, nothing else.
        const QDate first(year, month ? month : 1, 1);
        QCOMPARE(grid.last(), first.addDays(days - 1));
        // Counts the dated cells met so far, row by row. It doubles as the offset of the next
        // expected date, so a day repeated, skipped or out of order fails at the cell where it
        // happens.
        int seen = 0;
        for (int w = 0; w < grid.weeks; ++w) {
            for (int wd = 0; wd < 7; ++wd) {
                const QDate day = grid.dayAt(w, wd);
                // Blank cells before the first day and after the last hold an invalid date. In
                // August 2026 the first dated cell is row 0, column 5.
                if (!day.isValid()) continue;
                QCOMPARE(day, first.addDays(seen));
                ++seen;
                QVERIFY(grid.holds(day));
                // weekOf and weekdayOf must undo dayAt, giving back the very row and column the
                // date was read from.
                QCOMPARE(grid.weekOf(day), w);
                QCOMPARE(DayGrid::weekdayOf(day), wd);
            }
        }
        // The loop alone would pass if days were missing at the end; the total shows that the grid
        // reaches its last day.
        QCOMPARE(seen, days);
        QVERIFY(!grid.holds(first.addDays(-1)));
        QVERIFY(!grid.holds(grid.last().addDays(1)));
        QVERIFY(!grid.dayAt(grid.weeks, 0).isValid());
        // Column 7 must not run over into the Monday of the next row, which simple arithmetic on
        // row and column would return.
        QVERIFY(!grid.dayAt(0, 7).isValid());
    }

    void writtenLengths_data()
    {
        QTest::addColumn<QString>("text");
        // The expected values carry LL because Qt Test wants the streamed type to match the
        // column's type exactly, and qint64 is not int.
        QTest::addColumn<qint64>("length");
        QTest::newRow("empty") << "" << 0LL;
        QTest::newRow("Chinese, one each; punctuation nothing") << "今天下雨了。" << 5LL;
        QTest::newRow("Latin words, one each") << "a rainy day, again" << 4LL;
        QTest::newRow("an apostrophe keeps a word whole") << "don't stop" << 2LL;
        // Three runs of digits count one each and the three Han characters between them one each,
        // so 6.
        QTest::newRow("digits are a word") << "2025年12月17日" << 6LL;
        // 买, 了, iPhone15, 和 and AirPods: a digit following letters stays in their word, while a
        // Han character ends it.
        QTest::newRow("letters and digits together") << "买了iPhone15和AirPods" << 5LL;
        QTest::newRow("mixed, with spaces") << "和 Anna 去 café" << 4LL;
        QTest::newRow("kana and hangul") << "ひらがな 한국어" << 7LL;
        // The first character takes two UTF-16 units, so counting QChars would give 3.
        QTest::newRow("a Han character beyond the BMP") << "𠀀字" << 2LL;
        QTest::newRow("emoji, one each") << "晴😀🌧" << 3LL;
        QTest::newRow("a family joined by zero-width joiners")
            << QString::fromUtf8("\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F"
                                 "\x91\xA7")
            << 1LL;
        QTest::newRow("skin tone and variation selector")
            << QString::fromUtf8("\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD \xE2\x9D\xA4\xEF\xB8\x8F")
            << 2LL;
        QTest::newRow("a flag") << QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3") << 1LL;
        // Nothing separates the flags, so their regional indicators have to be taken two at a
        // time; treating the whole run as one symbol would give 1.
        QTest::newRow("two flags")
            << QString::fromUtf8("\xF0\x9F\x87\xA8\xF0\x9F\x87\xB3\xF0\x9F\x87\xAF\xF0\x9F\x87\xB5")
            << 2LL;
        QTest::newRow("Markdown marks nothing") << "# 标题\n\n- **早饭**" << 4LL;
        // UTF-8 has no form for a lone surrogate, so whatever toUtf8 puts in its place must count
        // nothing as well.
        QTest::newRow("a lone surrogate is nothing") << QString(QChar(0xD800)) << 0LL;
    }
    void writtenLengths()
    {
        QFETCH(QString, text);
        QFETCH(qint64, length);
        QCOMPARE(writtenLength(text), length);
        // As the diary's file holds it, read without a UTF-16 copy.
        const QByteArray utf8 = text.toUtf8();
        // The view does not own its bytes, hence the named QByteArray that outlives the call. Both
        // overloads must agree on every row.
        QCOMPARE(writtenLength(QUtf8StringView(utf8)), length);
    }

    // Bytes that are not UTF-8 (a damaged file) count nothing and stop nothing.
    void brokenUtf8CountsNothing()
    {
        QCOMPARE(writtenLength(QUtf8StringView("\xE4\xB8")), 0);                 // cut short
        QCOMPARE(writtenLength(QUtf8StringView("\xFF\xFE\xE4\xB8\xAD")), 1);     // then 中
        // The first byte announces three, but the A that follows does not continue it. The decoder
        // must give up on that byte alone and still count the A as a word, skip the stray byte
        // after it, then count 文: 2.
        QCOMPARE(writtenLength(QUtf8StringView("\xE4\x41\xAD\xE6\x96\x87")), 2); // A, 文
    }

    // Runs counted by entry date: across month and year ends, with filled-in days, and today
    // breaking nothing before it ends.
    void runs_data()
    {
        QTest::addColumn<QStringList>("days");
        QTest::addColumn<QString>("today");
        QTest::addColumn<int>("longest");
        QTest::addColumn<QString>("longestEnd");
        QTest::addColumn<int>("current");
        QTest::newRow("none") << QStringList{} << "2026-12-17" << 0 << "" << 0;
        QTest::newRow("today only")
            << QStringList{"2026-12-17"} << "2026-12-17" << 1 << "2026-12-17" << 1;
        QTest::newRow("up to yesterday: today still open")
            << QStringList{"2026-12-14", "2026-12-15", "2026-12-16"} << "2026-12-17" << 3
            << "2026-12-16" << 3;
        QTest::newRow("up to the day before yesterday: over")
            << QStringList{"2026-12-14", "2026-12-15"} << "2026-12-17" << 2 << "2026-12-15" << 0;
        QTest::newRow("across a month's end")
            << QStringList{"2026-11-29", "2026-11-30", "2026-12-01"} << "2026-12-01" << 3
            << "2026-12-01" << 3;
        // The longest run is found however far back it lies, but it ended months before today, so
        // the current run is 0.
        QTest::newRow("across a year's end")
            << QStringList{"2025-12-31", "2026-01-01", "2026-01-02"} << "2026-12-17" << 3
            << "2026-01-02" << 0;
        QTest::newRow("across 29 February") << QStringList{"2028-02-28", "2028-02-29", "2028-03-01"}
                                            << "2028-03-02" << 3 << "2028-03-01" << 3;
        // The 12th is added last yet joins the 10th and 11th to the 13th, so a run depends on the
        // dates and not on the order of writing.
        QTest::newRow("a filled-in day joins two runs")
            << QStringList{"2026-12-10", "2026-12-11", "2026-12-13", "2026-12-12"} << "2026-12-13"
            << 4 << "2026-12-13" << 4;
        // The January and February pairs are both 2 long, and the end date shows which was kept.
        // The 16th, being yesterday, is a current run of 1.
        QTest::newRow("the longer of two, the earlier kept on a tie")
            << QStringList{"2026-01-01", "2026-01-02", "2026-02-01", "2026-02-02", "2026-12-16"}
            << "2026-12-17" << 2 << "2026-01-02" << 1;
        // Days after today still count towards the longest run, but the current one must end today
        // or yesterday.
        QTest::newRow("a future day makes no current run")
            << QStringList{"2026-12-18", "2026-12-19"} << "2026-12-17" << 2 << "2026-12-19" << 0;
    }
    void runs()
    {
        QFETCH(QStringList, days);
        QFETCH(QString, today);
        QFETCH(int, longest);
        QFETCH(QString, longestEnd);
        QFETCH(int, current);
        const WritingRecord r =
            WritingRecord::of(daysOf(days), QDate::fromString(today, Qt::ISODate));
        QCOMPARE(r.longestRun, longest);
        QCOMPARE(r.longestRunEnd, QDate::fromString(longestEnd, Qt::ISODate));
        QCOMPARE(r.currentRun, current);
    }

    // Totals count each day once however many entries it holds; the twelve months end with
    // today's and leave out what lies outside them.
    void totalsAndMonths()
    {
        DayTallies tallies;
        tallies.add(u"2026-12-17", u"今天下雨");       // four characters written today
        // The time part is dropped, so this falls on the same day as the entry above.
        tallies.add(u"2026-12-17T09:00", u"又写一篇"); // four more, the same day
        tallies.add(u"2026-01-05", u"one two");        // two words, this January
        tallies.add(u"2025-12-31", u"去年");           // before the twelve months
        tallies.add(u"2027-03-01", u"未来");           // after today
        tallies.add(u"not a date", u"丢掉");           // no date: left out
        const QList<DayTally> days = tallies.days();
        QCOMPARE(days.size(), 4);
        // The earliest date comes first although it was added fourth. The fields after the date
        // are entries, then length written.
        QCOMPARE(days.first(), (DayTally{d("2025-12-31"), 1, 2}));
        QCOMPARE(days[2], (DayTally{d("2026-12-17"), 2, 8}));

        // The totals take in the days outside the twelve months too: 1 + 1 + 2 + 1 = 5 entries,
        // and 2 + 2 + 8 + 2 = 14 written.
        const WritingRecord r = WritingRecord::of(days, d("2026-12-17"));
        QCOMPARE(r.days, 4);
        QCOMPARE(r.entries, 5);
        QCOMPARE(r.written, 14);
        QCOMPARE(r.months.size(), 12);
        QCOMPARE(r.months.first(), (MonthTally{2026, 1, 1, 1, 2}));
        QCOMPARE(r.months.last(), (MonthTally{2026, 12, 1, 2, 8}));
        // February to November 2026 hold nothing, yet each has its place in the list, with only
        // year and month set.
        for (int i = 1; i < 11; ++i)
            QCOMPARE(r.months[i], (MonthTally{2026, i + 1}));
    }

    void onThisDay_data()
    {
        QTest::addColumn<QStringList>("written");
        QTest::addColumn<QString>("today");
        QTest::addColumn<QStringList>("shown");
        // Unsorted on purpose of the check: the function itself has to order its result. 16
        // December 2024 is a near miss that no row may show.
        const QStringList diary{"2025-12-17", "2023-12-17", "2024-12-16", "2026-12-17",
                                "2020-02-29", "2024-02-29", "2023-02-28", "2025-02-28",
                                "2027-12-17", "2024-12-17"};
        QTest::newRow("earlier years, latest first; not this year, nor a later one")
            << diary << "2026-12-17" << QStringList{"2025-12-17", "2024-12-17", "2023-12-17"};
        QTest::newRow("nothing") << diary << "2026-12-18" << QStringList{};
        QTest::newRow("28 February of a common year brings the 29ths")
            << diary << "2026-02-28"
            << QStringList{"2025-02-28", "2024-02-29", "2023-02-28", "2020-02-29"};
        QTest::newRow("29 February of a leap year: the 29ths alone")
            << diary << "2028-02-29" << QStringList{"2024-02-29", "2020-02-29"};
        QTest::newRow("28 February of a leap year: the 28ths alone")
            << diary << "2028-02-28" << QStringList{"2025-02-28", "2023-02-28"};
    }
    void onThisDay()
    {
        QFETCH(QStringList, written);
        QFETCH(QString, today);
        QFETCH(QStringList, shown);
        QList<QDate> days;
        for (const QString& w : written)
            days.append(QDate::fromString(w, Qt::ISODate));
        QStringList found;
        // The qualifier is needed because this slot has the same name as the function and would
        // hide it.
        for (const QDate& day : velloria::onThisDay(days, QDate::fromString(today, Qt::ISODate)))
            found.append(day.toString(Qt::ISODate));
        QCOMPARE(found, shown);
        QCOMPARE(yearsAgo(d("2025-12-17"), d("2026-12-17")), QStringLiteral("1年前"));
    }

    // From the diary file: deleted entries count nowhere, and the whole text counts, not the
    // head a list keeps.
    void tallyFromTheDiary()
    {
        // Declared first and so destroyed last: the reader and the database are closed before the
        // directory is removed.
        QTemporaryDir dir;
        const QString path = dir.filePath("diary.db");
        const auto db = LocalDb::open(path);
        Entry kept;
        kept.id = "a";
        kept.entryDate = "2026-12-17";
        kept.text = QString(2000, QChar(u'字'));
        kept.createdAt = kept.updatedAt = "2026-12-17T08:00:00.000Z";
        db->upsertEntry(kept);
        // Shares its date and text with the kept entry, so counting it by mistake would turn that
        // day's 1 entry and 2000 characters into 2 and 4000.
        Entry gone = kept;
        gone.id = "b";
        gone.deleted = true;
        db->upsertEntry(gone);
        Entry other = kept;
        other.id = "c";
        other.entryDate = "2026-12-16";
        other.text = "two words";
        db->upsertEntry(other);
        const auto reader = DiaryReader::open(path);
        QCOMPARE(tallyDays(*reader),
                 (QList<DayTally>{{d("2026-12-16"), 1, 2}, {d("2026-12-17"), 1, 2000}}));
    }

    // Read in parts side by side, the diary counts as read whole: every row in exactly one part
    // (the parts' ends included), deleted entries in none, rows left by deletions in between.
    void tallyInPartsIsTheWhole_data()
    {
        QTest::addColumn<int>("parts");
        QTest::newRow("one") << 1;
        QTest::newRow("two") << 2;
        QTest::newRow("three: rows that do not divide evenly") << 3;
        QTest::newRow("four") << 4;
    }
    void tallyInPartsIsTheWhole()
    {
        QFETCH(int, parts);
        QTemporaryDir dir;
        const QString path = dir.filePath("diary.db");
        const auto db = LocalDb::open(path);
        QList<Entry> entries;
        for (int i = 0; i < 5001; ++i) {
            Entry e;
            e.id = QStringLiteral("e%1").arg(i, 5, 10, QChar(u'0'));
            // Two neighbouring entries share a day, since -i / 2 rounds towards zero: 0 and 1 give
            // today, 2 and 3 the day before. A cut between parts can therefore split a day, whose
            // halves must be added together again.
            e.entryDate = QDate(2026, 12, 17).addDays(-i / 2).toString(Qt::ISODate);
            // Lengths run from 1 to 7, so a row read twice or missed shows in the length as well
            // as in the entry count.
            e.text = QString(1 + i % 7, QChar(u'字'));
            e.createdAt = e.updatedAt = e.entryDate + "T08:00:00.000";
            e.deleted = i % 11 == 5;
            entries.append(e);
        }
        db->addRecords(entries, {});
        // Rows gone from the middle and from both ends of the table.
        for (const char* id : {"e00000", "e02500", "e02501", "e05000"}) {
            // None of these four is deleted already: their numbers leave 0, 3, 4 and 6 when
            // divided by 11, not 5. Entries 2500 and 2501 share a day, so that day is left with no
            // live entry.
            Entry gone = *db->entryById(QString::fromLatin1(id));
            db->upsertEntry(gone.copyWith(true, {.deleted = true}));
        }
        const auto reader = DiaryReader::open(path);
        const QList<DayTally> whole = tallyDays(*reader);
        qint64 counted = 0;
        for (const DayTally& t : whole)
            counted += t.entries;
        // Checks the whole reading against a separate count first, so that the comparison below is
        // not between two results wrong in the same way.
        QCOMPARE(counted, reader->listedCount());
        QCOMPARE(tallyDays(SqlitePath(path), parts), whole);
    }
};

// Runs without a GUI application. The moc include has to follow the class, because Q_OBJECT is
// used in a source file here.
QTEST_GUILESS_MAIN(TestHistory)
#include "tst_history.moc"
