/*
 * Tests how a diary leaves the app, as JSON or as a tree of Markdown files, and how JSON is read
 * back in. A small fixture diary goes through the writers, and the results are compared as
 * records, as bytes or as the names and modes found on disk. Tests that write files do so in a
 * temporary folder of their own. They share two things set up in initTestCase(): the pinned clock,
 * which fixes the day in folder names, and the settings, where the key "export/unfinished" must be
 * gone after an export was stopped, failed or cleaned up.
 */
#include "core/archive/export.h"
#include "core/archive/import.h"
#include "core/model/clock.h"

#include "support/temp_files.h"

#include <yaml-cpp/yaml.h>

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>
#include <optional>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace velloria;
using namespace velloria::test;

namespace {

// Gives updatedAt the value of createdAt, as for an entry never edited; a caller that needs them
// apart sets it afterwards.
Entry entry(const QString& id, const QString& date, const QString& created, const QString& text)
{
    Entry e;
    e.id = id;
    e.entryDate = date;
    e.createdAt = created;
    e.updatedAt = created;
    e.text = text;
    return e;
}

// A small diary with what a file format trips over: two entries of one day, quotes, a
// backslash, a colon and a line break in titles, emoji, a text without a final newline, a
// deleted entry, summaries of each period and one with a hostile key.
QList<Entry> fixtureEntries()
{
    Entry first =
        entry("e1", "2026-12-12", "2026-12-12T08:00:00.000Z", "下午下起了雨。\n\n没带伞。");
    first.title = "雨天的图书馆";
    first.subtitle = "一个人的下午";
    first.polishStatus = "done";
    Entry second = entry("e2", "2026-12-12", "2026-12-12T21:30:00.000Z", "晚上又写了一段 😀\n");
    second.title = "他说：\"慢一点\" \\ 好\n吗";
    Entry other = entry("e3", "2026-11-30", "2026-11-30T07:00:00.000Z", "早起，看见湖。");
    // Later than createdAt, so that a writer or reader that mixes up the two times is caught.
    other.updatedAt = "2026-12-01T09:00:00.000Z";
    Entry gone = entry("e4", "2026-12-01", "2026-12-01T10:00:00.000Z", "删掉的一篇");
    gone.deleted = true;
    // Not in order of time: e2 (21:30) stands before e1 (08:00) of the same day, and e3 of
    // November before e4 of December. jsonRoundTrips() compares whole lists, so JSON has to keep
    // this order.
    return {second, first, other, gone};
}

QList<Summary> fixtureSummaries()
{
    QList<Summary> out;
    // Each row holds id, period type, period key and content. The key of s4 would climb out of the
    // export folder if it were used in a path as it stands.
    const QList<QStringList> rows = {{"s1", "week", "2026-W50", "## 本周\n- 雨天的图书馆\n"},
                                     {"s2", "month", "2026-12", "## 十二月\n"},
                                     {"s3", "year", "2026", "一年"},
                                     {"s4", "week", "../../etc/passwd", "不该逃出文件夹"}};
    for (const QStringList& r : rows) {
        Summary s;
        s.id = r[0];
        s.periodType = r[1];
        s.periodKey = r[2];
        // The same week for all four, the month and the year included: the tests need well-formed
        // dates here, not matching ones.
        s.startDate = "2026-12-07";
        s.endDate = "2026-12-13";
        s.title = r[2] + " 小结";
        s.content = r[3];
        s.generatedAt = "2026-12-14T00:00:00.000Z";
        s.updatedAt = s.generatedAt;
        // True for one summary and false for the others, so a reader that gives one fixed value
        // fails the round trip.
        s.stale = r[0] == "s2";
        s.seq = 7;
        out.append(s);
    }
    return out;
}

// The files under `root`, by relative path.
QMap<QString, QByteArray> treeOf(const QString& root)
{
    // A sorted map, so two trees compare equal whatever order the disk lists them in. A file that
    // cannot be opened is left out and shows as a missing key.
    QMap<QString, QByteArray> files;
    // Without QDir::Hidden the walk passes over hidden files; namesIn() is the helper that shows
    // hidden names. Empty folders do not appear either.
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(root).relativeFilePath(path), file.readAll());
    }
    return files;
}

mode_t modeOf(const QString& path)
{
    // Starts as zeros: for a path that does not exist stat() fails, the mode comes out as 0, and a
    // comparison with 0700 or 0600 fails as it should.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    // Drops the file type and keeps the permissions: a folder's 040700 becomes 0700.
    return st.st_mode & 0777;
}

// Everything in `folder`, hidden names too.
QStringList namesIn(const QString& folder)
{
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Whether YAML 1.2 takes `c` as it is in a document (c-printable) and no reader can take it for
// a line break or a byte order mark.
bool plainInYaml(char32_t c)
{
    // What falls between the ranges is refused: the C0 controls other than tab, LF and CR, DEL
    // (0x7F), 0x80 to 0x9F except 0x85, the surrogates 0xD800 to 0xDFFF, and 0xFFFE and 0xFFFF.
    const bool printable = c == 0x09 || c == 0x0A || c == 0x0D || (c >= 0x20 && c <= 0x7E) ||
                           c == 0x85 || (c >= 0xA0 && c <= 0xD7FF) ||
                           (c >= 0xE000 && c <= 0xFFFD) || (c >= 0x10000 && c <= 0x10FFFF);
    // YAML 1.1 counts 0x85, 0x2028 and 0x2029 as line breaks, so a reader of that version would
    // break a title there.
    return printable && c != 0x85 && c != 0x2028 && c != 0x2029 && c != 0xFEFF;
}

// The day the tests' clock shows: exports are named by it.
const QString kToday = "2026-12-17";

} // namespace

// The slots ending in _data are not tests: Qt Test calls each before the test of the same name,
// then runs that test once for every row.
class TestExport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true); // the app's settings in a place of the test's
        // Settings outlast a run. One that was broken off could leave "export/unfinished" behind
        // and fail the checks that it is gone.
        QSettings().clear();
        // pin() is given microseconds, hence the milliseconds times 1000. The date must agree with
        // kToday, which the expected folder names are built from.
        Clock::pin(QDateTime(QDate(2026, 12, 17), QTime(10, 0)).toMSecsSinceEpoch() * 1000);
    }
    void cleanupTestCase() { Clock::pin(std::nullopt); }

    // Export to JSON and read it back: every field of every entry and summary; what the user
    // deleted is not in the file.
    void jsonRoundTrips()
    {
        const QList<Entry> entries = fixtureEntries();
        const QList<Summary> summaries = fixtureSummaries();
        const QByteArray json = diaryToJson(entries, summaries);
        // Searches for the raw UTF-8 bytes; the comparison with kept below would also notice the
        // entry if it were written with escapes.
        QVERIFY(!json.contains("删掉的一篇"));
        const DiaryRecords back = diaryFromJson(json);
        // What is expected back is the input without e4, in the same order: e2, e1, e3.
        QList<Entry> kept = entries;
        kept.removeIf([](const Entry& e) { return e.deleted; });
        QCOMPARE(back.entries, kept);
        QCOMPARE(back.summaries, summaries);
        // A diary with no records still makes a file that the import accepts.
        QCOMPARE(diaryFromJson(diaryToJson({}, {})).entries.size(), 0);
    }

    // Whatever an import file holds, a clear message naming the record, its field and why; no
    // records: all or nothing.
    void hostileImportsFailClearly_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        const QByteArray good = diaryToJson(fixtureEntries(), fixtureSummaries());
        // Puts the record under test behind a sound one, so the message must say 第 2 篇. A reader
        // that always blamed the first record would fail.
        const auto withEntry = [](const QByteArray& record) {
            return QByteArray(R"({"format":"velloria-diary","version":1,"entries":[)") +
                   R"({"id":"ok","entry_date":"2026-01-01"},)" + record + "]}";
        };
        const auto withVersion = [](const QByteArray& version) {
            return QByteArray(R"({"format":"velloria-diary","version":)") + version +
                   R"(,"entries":[]})";
        };
        // The member brings its own leading comma and is added to a summary that already has its
        // id, period and dates.
        const auto withSummary = [](const QByteArray& member) {
            return QByteArray(R"({"format":"velloria-diary","version":1,"summaries":[)") +
                   R"({"id":"s","period_type":"week","period_key":"2026-W01",)" +
                   R"("start_date":"2026-01-01","end_date":"2026-01-07")" + member + "}]}";
        };
        QTest::newRow("not JSON") << QByteArray("日记") << "导入失败：文件不完整或不是 JSON";
        QTest::newRow("truncated")
            << good.left(good.size() / 2) << "导入失败：文件不完整或不是 JSON";
        QTest::newRow("empty") << QByteArray() << "导入失败：文件不完整或不是 JSON";
        QTest::newRow("another format")
            << QByteArray(R"({"entries":[]})") << "导入失败：这不是 Velloria 导出的日记文件";
        QTest::newRow("an array") << QByteArray("[1,2]")
                                  << "导入失败：这不是 Velloria 导出的日记文件";
        QTest::newRow("a newer version")
            << withVersion("9") << "导入失败：文件来自更新的版本，请先更新 Velloria";
        QTest::newRow("a version as text")
            << withVersion(R"("1")") << "导入失败：无法识别的文件版本";
        // Must not be rounded down to 1 and read as a known version.
        QTest::newRow("a version with a fraction")
            << withVersion("1.5") << "导入失败：无法识别的文件版本";
        QTest::newRow("version 0") << withVersion("0") << "导入失败：无法识别的文件版本";
        QTest::newRow("no version") << QByteArray(R"({"format":"velloria-diary","entries":[]})")
                                    << "导入失败：无法识别的文件版本";
        // The bad id comes first in the bytes, yet the message must be about the version: no
        // record may be judged before the version is known.
        QTest::newRow("the version after a bad record")
            << QByteArray(R"({"format":"velloria-diary","entries":[{"id":5}],"version":9})")
            << "导入失败：文件来自更新的版本，请先更新 Velloria";
        QTest::newRow("entries not a list")
            << QByteArray(R"({"format":"velloria-diary","version":1,"entries":{}})")
            << "导入失败：这不是 Velloria 导出的日记文件";
        QTest::newRow("seq as text")
            << withEntry(R"({"id":"a","entry_date":"2026-01-02","seq":"7"})")
            << "导入失败：第 2 篇：seq 应为整数";
        QTest::newRow("seq with a fraction")
            << withEntry(R"({"id":"a","entry_date":"2026-01-02","seq":7.5})")
            << "导入失败：第 2 篇：seq 应为整数";
        // This is 2^64 - 1, above the largest signed 64-bit number, 9223372036854775807. Wrapped
        // into 64 signed bits it would turn into -1 without a word.
        QTest::newRow("seq past 64 bits")
            << withEntry(R"({"id":"a","entry_date":"2026-01-02","seq":18446744073709551615})")
            << "导入失败：第 2 篇：seq 应为整数";
        QTest::newRow("deleted as a number")
            << withEntry(R"({"id":"a","entry_date":"2026-01-02","deleted":1})")
            << "导入失败：第 2 篇：deleted 应为 true 或 false";
        QTest::newRow("text of the wrong type")
            << withEntry(R"({"id":"a","entry_date":"2026-01-02","text":5})")
            << "导入失败：第 2 篇：text 应为文本";
        QTest::newRow("title as an object")
            << withEntry(R"({"id":"a","entry_date":"2026-01-02","title":{"x":[1]}})")
            << "导入失败：第 2 篇：title 应为文本";
        QTest::newRow("no id") << withEntry(R"({"entry_date":"2026-01-02"})")
                               << "导入失败：第 2 篇：缺少 id";
        // A null counts as a missing field, not as one of the wrong type.
        QTest::newRow("a null date")
            << withEntry(R"({"id":"a","entry_date":null})") << "导入失败：第 2 篇：缺少 entry_date";
        QTest::newRow("a record that is no object")
            << withEntry("7") << "导入失败：第 2 篇：不是 JSON 对象";
        QTest::newRow("id with a slash")
            << withEntry(R"({"id":"a/b","entry_date":"2026-01-02"})")
            << "导入失败：第 2 篇：id 只能由字母、数字、- 和 _ 组成，最多 128 个";
        // Has no slash, but dots too are outside the letters, digits, - and _ that an id may hold.
        QTest::newRow("id of dots")
            << withEntry(R"({"id":"..","entry_date":"2026-01-02"})")
            << "导入失败：第 2 篇：id 只能由字母、数字、- 和 _ 组成，最多 128 个";
        // Right in its shape but not in the calendar: February 2026 has 28 days.
        QTest::newRow("a date that is no date")
            << withEntry(R"({"id":"a","entry_date":"2026-02-30"})")
            << "导入失败：第 2 篇：entry_date 应为 YYYY-MM-DD 格式的日期";
        QTest::newRow("text with NUL")
            << withEntry(R"({"id":"a","entry_date":"2026-01-02","text":"a\u0000b"})")
            << "导入失败：第 2 篇：text 含有空字符";
        // Ten million characters against a limit of one million (100 万).
        QTest::newRow("a 10 MB line")
            << withEntry(R"({"id":"a","entry_date":"2026-01-02","text":")" +
                         QByteArray(10'000'000, 'x') + R"("})")
            << "导入失败：第 2 篇：text 超过 100 万字";
        // The key and the dates are missing as well; the message names period_type. Summaries are
        // counted apart from entries, so this one is number 1.
        QTest::newRow("a summary without its key")
            << QByteArray(R"({"format":"velloria-diary","version":1,"summaries":[{"id":"s"}]})")
            << "导入失败：第 1 篇总结：缺少 period_type";
        QTest::newRow("a summary's stale as text")
            << withSummary(R"(,"stale":"yes")")
            << "导入失败：第 1 篇总结：stale 应为 true 或 false";
        // The object now holds end_date twice, the sound one first; the second must be refused all
        // the same.
        QTest::newRow("a summary's end that is no date")
            << withSummary(R"(,"end_date":"soon")")
            << "导入失败：第 1 篇总结：end_date 应为 YYYY-MM-DD 格式的日期";
    }
    void hostileImportsFailClearly()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        try {
            diaryFromJson(file);
            // Reached only when nothing was thrown. An exception of a type other than ImportError
            // is not caught here and fails the run too.
            QFAIL("read");
        } catch (const ImportError& e) {
            QCOMPARE(e.message, message);
        }
    }

    // The Markdown tree of the fixture, byte for byte as checked in, in a new folder named by
    // the day, written privately.
    void markdownMatchesTheCheckedInTree()
    {
        QTemporaryDir out;
        const QString folder =
            writeExport(out.path(), markdownTree(fixtureEntries(), fixtureSummaries()));
        QCOMPARE(folder, out.filePath("Velloria 导出 " + kToday));
        // Hidden names are listed too, so this also shows that no work folder stayed beside the
        // export.
        QCOMPARE(namesIn(out.path()), QStringList{"Velloria 导出 " + kToday});
        const QMap<QString, QByteArray> written = treeOf(folder);
        const QMap<QString, QByteArray> expected =
            treeOf(QStringLiteral(VELLORIA_TEST_DATA "/markdown_export"));
        // treeOf() gives an empty map for a folder that is not there; this tells misplaced test
        // data from a real difference.
        QVERIFY(!expected.isEmpty());
        // The keys go first because value() returns an empty array for an unknown path, which
        // would make a missing file look like an empty one.
        QCOMPARE(written.keys(), expected.keys());
        for (const QString& path : expected.keys())
            QCOMPARE(written.value(path), expected.value(path));
        QCOMPARE(modeOf(folder), mode_t(0700));
        // The inner folders are checked one by one, since a private top folder says nothing about
        // the mode of those made inside it.
        QCOMPARE(modeOf(folder + "/2026"), mode_t(0700));
        QCOMPARE(modeOf(folder + "/2026/12"), mode_t(0700));
        QCOMPARE(modeOf(folder + "/2026/12/2026-12-12.md"), mode_t(0600));
    }

    // The chosen folder holds the user's own files, one of them named as an export's: each
    // export goes into a folder of its own, numbered when the day's name is taken, and nothing
    // of the user's is touched.
    void exportsNeverReplaceTheUsersFiles()
    {
        QTemporaryDir out;
        QDir(out.path()).mkpath("2026/12");
        // The second is a plain file, not a folder, and its name must count as taken all the same.
        const QMap<QString, QByteArray> mine = {
            {"2026/12/2026-12-12.md", "我自己的笔记"},
            {"Velloria 导出 " + kToday, "一个文件，名字和导出的文件夹一样"}};
        for (auto it = mine.cbegin(); it != mine.cend(); ++it) {
            QFile file(out.filePath(it.key()));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(it.value());
        }
        const QList<ExportFile> files = markdownTree(fixtureEntries(), fixtureSummaries());
        const QString first = writeExport(out.path(), files);
        const QString second = writeExport(out.path(), files);
        // The user's file holds the plain name, so the first export becomes (2); that folder then
        // exists, and the second becomes (3).
        QCOMPARE(first, out.filePath("Velloria 导出 " + kToday + " (2)"));
        QCOMPARE(second, out.filePath("Velloria 导出 " + kToday + " (3)"));
        for (auto it = mine.cbegin(); it != mine.cend(); ++it)
            QCOMPARE(fileBytes(out.filePath(it.key())), it.value());
        QCOMPARE(treeOf(first).size(), files.size());
        QCOMPARE(treeOf(second), treeOf(first));
        QCOMPARE(namesIn(out.path()),
                 (QStringList{"2026", "Velloria 导出 " + kToday, "Velloria 导出 " + kToday + " (2)",
                              "Velloria 导出 " + kToday + " (3)"}));
    }

    // A stopped export leaves nothing at all: the tree appears whole or not at all.
    void aStoppedExportLeavesNothing()
    {
        QTemporaryDir out;
        const QList<ExportFile> files = markdownTree(fixtureEntries(), fixtureSummaries());
        QList<int> heard;
        const QString folder = writeExport(out.path(), files, [&](int done, int total) {
            heard << done;
            // True means go on: 1 < 2 continues and 2 < 2 stops. The callback must not be called
            // again after that, so heard ends as {1, 2}.
            return total > 0 && done < 2;
        });
        // A stop the user asked for is not an error: it gives an empty path and no exception.
        QVERIFY(folder.isEmpty());
        QCOMPARE(heard, (QList<int>{1, 2}));
        QCOMPARE(namesIn(out.path()), QStringList());
        QVERIFY(!QSettings().contains("export/unfinished"));
    }

    // An export killed half way leaves nothing the user sees, only a hidden folder that the
    // next start (or the next export) takes away.
    void aKilledExportIsCleanedUpLater()
    {
        QTemporaryDir out;
        QList<Entry> entries;
        // Forty days in a row from 1 January, so that no two entries share a day and the kill at
        // 20 comes in the middle.
        for (int i = 0; i < 40; ++i)
            entries << entry(QString("k%1").arg(i),
                             QDate(2026, 1, 1).addDays(i).toString(Qt::ISODate),
                             "2026-01-01T08:00:00.000", "被杀掉的导出");
        const QList<ExportFile> files = markdownTree(entries, {});
        // The export dies in a process of its own. SIGKILL cannot be caught, so no destructor or
        // handler in the child gets to tidy up.
        const pid_t child = fork();
        if (child == 0) {
            writeExport(out.path(), files, [](int done, int) {
                // The count includes the file just written, so twenty files are on disk when the
                // child dies.
                if (done == 20) ::kill(::getpid(), SIGKILL);
                return true;
            });
            ::_exit(0);
        }
        int status = 0;
        // Waits for the child to end, so that nothing is still writing when the folder is looked
        // at.
        QCOMPARE(::waitpid(child, &status, 0), child);
        // An export that ran to its end would leave through _exit(0), and the test would have
        // proved nothing.
        QVERIFY(WIFSIGNALED(status));
        const QStringList left = namesIn(out.path());
        QCOMPARE(left.size(), 1);
        QVERIFY2(left.at(0).startsWith(".velloria-export-"), qPrintable(left.join(", ")));
        QCOMPARE(treeOf(out.filePath(left.at(0))).size(), 20); // what the child wrote, hidden

        // It is given no path, and the child's memory is gone, so it has to find the folder from
        // what outlived the child.
        removeUnfinishedExports(); // as the next start does
        QCOMPARE(namesIn(out.path()), QStringList());
        QVERIFY(!QSettings().contains("export/unfinished"));
    }

    // Titles that trip YAML readers: the front matter reads back exactly with a YAML parser,
    // and holds nothing YAML 1.2 forbids or a reader could take for a line break.
    void frontMatterReadsBackExactly_data()
    {
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("expected");
        // For titles that must come back exactly as they went in: the title is its own expected
        // value.
        const auto row = [](const char* name, const QString& title) {
            QTest::newRow(name) << title << title;
        };
        row("DEL", QString("删除键") + QChar(0x7F) + "后");
        row("NEL", QString("一") + QChar(0x85) + "二");
        row("C1 controls", QString(QChar(0x80)) + QChar(0x9B) + QChar(0x9F));
        row("line separator", QString("上") + QChar(0x2028) + "下");
        row("paragraph separator", QString("上") + QChar(0x2029) + "下");
        row("byte order mark", QString(QChar(0xFEFF)) + "标题");
        // The NUL is added as a QChar because a string literal would end at it.
        row("NUL and C0", QString("a") + QChar(0) + QChar(0x1B) + QChar(0x07) + "b");
        // YAML turns a raw CR LF into a single line feed, so the pair comes back only if it was
        // written as escapes.
        row("tab, CR and LF", "一\t二\r\n三\n");
        row("noncharacters", QString(QChar(0xFFFE)) + QChar(0xFFFF));
        row("quotes and backslashes", R"(他说："\" \\ '' --- #注释: [x])");
        row("emoji and a no-break space", QString("雨 😀") + QChar(0xA0) + "🇨🇳");
        row("empty", "");
        // Half of a surrogate pair has no UTF-8 form, so the file carries U+FFFD in its place, and
        // only here do title and expected differ.
        QTest::newRow("a lone surrogate, which no file holds")
            << QString("孤") + QChar(0xD800) + "单" << QString("孤") + QChar(0xFFFD) + "单";
    }
    void frontMatterReadsBackExactly()
    {
        QFETCH(QString, title);
        QFETCH(QString, expected);
        Entry e = entry("y1", "2026-12-01", "2026-12-01T08:00:00.000", "正文");
        e.title = title;
        e.subtitle = title;
        const QList<ExportFile> files = markdownTree({e}, {});
        QCOMPARE(files.size(), 1);
        const QByteArray& md = files.at(0).content;
        QVERIFY(md.startsWith("---\n"));
        // Takes what lies between the two marks, 4 being the length of the opening one. For
        // "---\na: 1\n---\n" the closing mark is found at 8, and mid(4, 4) gives "a: 1".
        const QByteArray front = md.mid(4, md.indexOf("\n---\n", 4) - 4);
        // Goes by whole code points: as UTF-16 an emoji would be two surrogates, which
        // plainInYaml() refuses.
        for (const char32_t c : QString::fromUtf8(front).toUcs4())
            QVERIFY2(plainInYaml(c), qPrintable(QString("U+%1").arg(uint(c), 4, 16, QChar('0'))));
        try {
            const YAML::Node node = YAML::Load(front.toStdString());
            // Compared as bytes: QString::fromUtf8 drops a leading byte order mark.
            QCOMPARE(QByteArray::fromStdString(node["title"].as<std::string>()), expected.toUtf8());
            QCOMPARE(QByteArray::fromStdString(node["subtitle"].as<std::string>()),
                     expected.toUtf8());
            // The fields beside the title are read as well, since a title that broke out of its
            // quotes could spoil them.
            QCOMPARE(QString::fromStdString(node["id"].as<std::string>()), "y1");
            QCOMPARE(QString::fromStdString(node["date"].as<std::string>()), "2026-12-01");
        } catch (const YAML::Exception& error) {
            QFAIL(qPrintable(QString("not YAML: %1\n%2").arg(error.what(), front)));
        }
    }

    // A disk that fills up, a folder that is gone or read-only: each writer fails with the
    // reason in Chinese and leaves nothing, never half a file or a half tree.
    void writersFailWholeWithTheReason_data()
    {
        QTest::addColumn<QString>("writer");
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("reason");
        // Two writers in three places make six rows.
        for (const char* writer : {"Markdown", "JSON"}) {
            QTest::addRow("%s, a full disk", writer) << writer << "full"
                                                     << "磁盘空间不足";
            QTest::addRow("%s, a missing folder", writer) << writer << "missing"
                                                          << "所选文件夹不存在";
            QTest::addRow("%s, a read-only folder", writer) << writer << "read-only"
                                                            << "所选位置是只读的";
        }
    }
    void writersFailWholeWithTheReason()
    {
        QFETCH(QString, writer);
        QFETCH(QString, place);
        QFETCH(QString, reason);
        // One entry larger than the disk takes.
        QList<Entry> entries = fixtureEntries();
        // Six characters of three bytes each, 20,000 times, are 360,000 bytes, well above the
        // 65,536 that the "full" case allows.
        entries.first().text = QString("很长的一篇。").repeated(20'000);
        QTemporaryDir out;
        // Declared out here so that the folder lasts until the checks at the end.
        ReadOnlyDir readOnly;
        QString folder = out.path();
        if (place == "missing") folder = out.filePath("gone");
        if (place == "read-only") {
            if (!readOnly.seal()) QSKIP("no read-only folder can be made here");
            folder = readOnly.path();
        }
        const QString json = QDir(folder).filePath("diary.json");
        QString said;
        {
            // Lives only in this block, so that the limit covers the writing and not the checks
            // after it.
            std::optional<FileSizeLimit> full;
            if (place == "full") full.emplace(64 * 1024);
            try {
                if (writer == "Markdown")
                    writeExport(folder, markdownTree(entries, fixtureSummaries()));
                else
                    writeJsonExport(json, entries, fixtureSummaries());
            } catch (const std::exception& e) {
                said = QString::fromUtf8(e.what());
            }
        }
        // Only the beginning is compared, so details may follow the reason. If nothing was thrown,
        // said is still empty and the test fails here.
        QVERIFY2(said.startsWith(reason), qPrintable(said));
        // A folder that does not exist would list as empty whatever the writer did, so the check
        // would prove nothing there.
        if (place != "missing") QCOMPARE(namesIn(folder), QStringList());
        QVERIFY(!QSettings().contains("export/unfinished"));
    }
};

// Runs on a QCoreApplication, so the tests need no display.
QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
