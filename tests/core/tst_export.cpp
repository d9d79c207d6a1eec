/*
 * Checks the diary export and import functions: JSON must survive writing and reading back,
 * unusable import files must be refused with an exact message, and the Markdown tree must match
 * files kept with the tests. The tests draw their data from two fixture builders, so a change to a
 * fixture also changes what the checked-in Markdown tree has to hold. The Markdown tests write
 * into a temporary folder and read it back as a map from relative path to bytes, which they
 * compare with the expected tree or with the list handed to the writer. The refusals are table
 * rows, each pairing the bytes of a file with its message.
 */
#include "core/export.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace velloria;

namespace {

// Sets both times to `created`; a fixture that needs them to differ changes updatedAt afterwards.
// Fields not set here keep what a default Entry holds.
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
    // The one entry whose two times differ, so a round trip that mixed up created and updated
    // would show.
    other.updatedAt = "2026-12-01T09:00:00.000Z";
    Entry gone = entry("e4", "2026-12-01", "2026-12-01T10:00:00.000Z", "删掉的一篇");
    gone.deleted = true;
    // The 21:30 entry stands before the 08:00 one of the same day, so the list is not in order of
    // time. List comparison minds the order, so the JSON round trip must give the entries back
    // exactly in this sequence.
    return {second, first, other, gone};
}

QList<Summary> fixtureSummaries()
{
    QList<Summary> out;
    // Each row holds id, period type, period key and content, read below as r[0] to r[3].
    const QList<QStringList> rows = {{"s1", "week", "2026-W50", "## 本周\n- 雨天的图书馆\n"},
                                     {"s2", "month", "2026-12", "## 十二月\n"},
                                     {"s3", "year", "2026", "一年"},
                                     {"s4", "week", "../../etc/passwd", "不该逃出文件夹"}};
    for (const QStringList& r : rows) {
        Summary s;
        s.id = r[0];
        s.periodType = r[1];
        s.periodKey = r[2];
        // Every summary gets the same week, the month and the year too; the dates do not follow
        // from the period key.
        s.startDate = "2026-12-07";
        s.endDate = "2026-12-13";
        s.title = r[2] + " 小结";
        s.content = r[3];
        s.generatedAt = "2026-12-14T00:00:00.000Z";
        s.updatedAt = s.generatedAt;
        // True for s2 alone, so the round trip carries both values of the flag.
        s.stale = r[0] == "s2";
        s.seq = 7;
        out.append(s);
    }
    return out;
}

// The files under `root`, by relative path.
QMap<QString, QByteArray> treeOf(const QString& root)
{
    // A QMap sorts its keys, so two trees compare alike whatever order the folders are walked in.
    // Folders themselves get no entry.
    QMap<QString, QByteArray> files;
    QDirIterator it(root, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        QFile file(path);
        // A file that cannot be opened is left out, and then shows up as a missing path when the
        // keys are compared.
        if (file.open(QIODevice::ReadOnly))
            files.insert(QDir(root).relativeFilePath(path), file.readAll());
    }
    return files;
}

mode_t modeOf(const QString& path)
{
    // Starts zeroed because the result of stat is not checked: a path that is not there gives mode
    // 0, which matches neither 0700 nor 0600.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

} // namespace

class TestExport : public QObject {
    Q_OBJECT

private slots:
    // Export to JSON and read it back: every field of every entry and summary, deleted ones
    // too.
    void jsonRoundTrips()
    {
        const QList<Entry> entries = fixtureEntries();
        const QList<Summary> summaries = fixtureSummaries();
        const DiaryRecords back = diaryFromJson(diaryToJson(entries, summaries));
        QCOMPARE(back.entries, entries);
        QCOMPARE(back.summaries, summaries);
    }

    // Whatever an import file holds, a clear message and no records: all or nothing.
    void hostileImportsFailClearly_data()
    {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("message");
        const QByteArray good = diaryToJson(fixtureEntries(), fixtureSummaries());
        // Puts a valid entry ahead of the given record. The bad one is therefore the second, which
        // is why these rows expect 第 2 篇, and a good entry before it must not save the import.
        const auto withEntry = [](const QByteArray& record) {
            return QByteArray(R"({"format":"velloria-diary","version":1,"entries":[)") +
                   R"({"id":"ok","entry_date":"2026-01-01"},)" + record + "]}";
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
            << QByteArray(R"({"format":"velloria-diary","version":9,"entries":[]})")
            << "导入失败：文件来自更新的版本，请先更新 Velloria";
        QTest::newRow("entries not a list")
            << QByteArray(R"({"format":"velloria-diary","version":1,"entries":{}})")
            << "导入失败：这不是 Velloria 导出的日记文件";
        QTest::newRow("text of the wrong type")
            << withEntry(R"({"id":"a","entry_date":"2026-01-02","text":5})")
            << "导入失败：第 2 篇无法读取";
        QTest::newRow("a record that is no object")
            << withEntry("7") << "导入失败：第 2 篇无法读取";
        QTest::newRow("id with a slash") << withEntry(R"({"id":"a/b","entry_date":"2026-01-02"})")
                                         << "导入失败：第 2 篇无法读取";
        QTest::newRow("id of dots")
            << withEntry(R"({"id":"..","entry_date":"2026-01-02"})") << "导入失败：第 2 篇无法读取";
        // Well formed as year, month and day, but February has no 30th, so checking the pattern
        // alone would let it through.
        QTest::newRow("a date that is no date")
            << withEntry(R"({"id":"a","entry_date":"2026-02-30"})") << "导入失败：第 2 篇无法读取";
        // In a raw string the backslash stays, so the JSON parser sees a valid escape and the NUL
        // appears only in the decoded text.
        QTest::newRow("text with NUL")
            << withEntry(R"({"id":"a","entry_date":"2026-01-02","text":"a\u0000b"})")
            << "导入失败：第 2 篇无法读取";
        QTest::newRow("a 10 MB line")
            << withEntry(R"({"id":"a","entry_date":"2026-01-02","text":")" +
                         QByteArray(10'000'000, 'x') + R"("})")
            << "导入失败：第 2 篇无法读取";
        // There is no entries list at all, yet the complaint is about the summary, counted from
        // one.
        QTest::newRow("a summary without its key")
            << QByteArray(R"({"format":"velloria-diary","version":1,"summaries":[{"id":"s"}]})")
            << "导入失败：第 1 篇总结无法读取";
    }
    void hostileImportsFailClearly()
    {
        QFETCH(QByteArray, file);
        QFETCH(QString, message);
        // Getting past the call means the file was accepted, and QFAIL ends the test. The whole
        // message is compared, so a refusal for the wrong reason fails as well.
        try {
            diaryFromJson(file);
            QFAIL("read");
        } catch (const ImportError& e) {
            QCOMPARE(e.message, message);
        }
    }

    // The Markdown tree of the fixture, byte for byte as checked in, written privately.
    void markdownMatchesTheCheckedInTree()
    {
        QTemporaryDir out;
        QVERIFY(writeExport(out.path(), markdownTree(fixtureEntries(), fixtureSummaries())));
        const QMap<QString, QByteArray> written = treeOf(out.path());
        const QMap<QString, QByteArray> expected = treeOf(QFINDTESTDATA("data/markdown_export"));
        // Without this, two empty trees would compare equal and the test would pass without
        // checking anything.
        QVERIFY(!expected.isEmpty());
        // The loop below visits expected paths only; comparing the keys first is what catches a
        // file too many.
        QCOMPARE(written.keys(), expected.keys());
        for (const QString& path : expected.keys())
            QCOMPARE(written.value(path), expected.value(path));
        // Both folder levels are checked, since each is created on the way to the file.
        QCOMPARE(modeOf(out.filePath("2026")), mode_t(0700));
        QCOMPARE(modeOf(out.filePath("2026/12")), mode_t(0700));
        QCOMPARE(modeOf(out.filePath("2026/12/2026-12-12.md")), mode_t(0600));
    }

    // A stopped export leaves whole files under final names and nothing half-written.
    void aStoppedExportLeavesOnlyWholeFiles()
    {
        QTemporaryDir out;
        const QList<ExportFile> files = markdownTree(fixtureEntries(), fixtureSummaries());
        QList<int> heard;
        // The callback hears how many files are done and returns whether to go on. At done = 1 it
        // returns true, at done = 2 false, so writing ends after the second file and writeExport
        // returns false.
        const bool finished = writeExport(out.path(), files, [&](int done, int total) {
            heard << done;
            return total > 0 && done < 2;
        });
        QVERIFY(!finished);
        // The extra parentheses keep the comma in the braces from splitting the macro's argument.
        QCOMPARE(heard, (QList<int>{1, 2}));
        const QMap<QString, QByteArray> written = treeOf(out.path());
        QCOMPARE(written.size(), 2);
        // Files are written in list order, so the two present must be the first two, complete.
        for (const ExportFile& f : files.mid(0, 2))
            QCOMPARE(written.value(f.path), f.content);
    }
};

QTEST_GUILESS_MAIN(TestExport)
#include "tst_export.moc"
