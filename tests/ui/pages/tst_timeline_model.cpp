/*
 * Checks what a timeline row says and how it is found. `_snippet` and `_firstLine` get strings
 * directly, while the model is read through its roles after it has followed a `DiaryStore`. For
 * the model, records are written into a new database, a store is built on it and its lists are
 * read, so the rows come by way of the store and not from the objects built here. The string tests
 * also run their inputs in longer forms and compare the result for the whole text with that for
 * the shortened text the lists keep.
 */
#include "ui/pages/timeline_model.h"

#include "core/storage/db.h"
#include "core/store/store.h"
#include "support/memory_credential_store.h"
#include "ui/pages/timeline_row.h"

#include <QTemporaryDir>
#include <QTest>

using namespace velloria;
using namespace velloria::test;

namespace {

// The id is whatever `Entry::empty` gives, so a test that needs it reads it from the returned
// entry, as `rowsAreFoundByTheirKey` does.
Entry entry(const QString& date, const QString& title, const QString& subtitle, const QString& text)
{
    Entry e = Entry::empty(date);
    e.title = title;
    e.subtitle = subtitle;
    e.text = text;
    return e;
}

// The id is built from type and key, "s-week2026-W47" for example. The title is the same for each
// type, so in `rows` only the label and the second line tell a week from a month or a year.
Summary summary(const QString& type, const QString& key, const QString& endDate)
{
    Summary s;
    s.id = "s-" + type + key;
    s.periodType = type;
    s.periodKey = key;
    s.startDate = endDate;
    s.endDate = endDate;
    s.title = "这一周";
    s.generatedAt = endDate + "T23:00:00.000";
    return s;
}

// The text as the diary's list keeps it in memory.
QString headOf(const QString& text)
{
    // Going through `listed()` keeps the test on the cut the lists really use, instead of a length
    // repeated here.
    Entry e;
    e.text = text;
    return e.listed().text;
}

// A text, and longer texts that begin or end like it, whose heads are cut: a row must read
// the same from the head as from the whole.
QStringList longerForms(const QString& text)
{
    // The tail is 203 UTF-16 units: the line break, 200 characters and an emoji of two. A text of
    // two units thus gives forms of 2, 205, 505 and 305 units. The 300 wide spaces put the content
    // late in the text, and the 100 line breaks put a long blank stretch right after it.
    const QString tail = "\n" + QString(200, u'尾') + "😀";
    return {text, text + tail, QString(300, u'\u3000') + text + tail,
            text + QString(100, u'\n') + tail};
}

} // namespace

// What a timeline row says: its title, its second line, its label, from the record alone.
class TestTimelineModel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Kept in the fixture because `storeHolding` returns a reference that the model goes on
    // following. The model is a local of the test function, so it is gone before `cleanup` drops
    // the store.
    std::unique_ptr<DiaryStore> m_store;

    // A store whose diary holds `entries` and `summaries` alone, read into its lists.
    DiaryStore& storeHolding(const QList<Entry>& entries, const QList<Summary>& summaries)
    {
        // One test function runs once for each data row, so its name alone would give the rows a
        // common file. The counter makes each call's path its own.
        const QString path =
            m_dir.filePath(QString("%1-%2.db").arg(QTest::currentTestFunction()).arg(++m_stores));
        const std::shared_ptr<LocalDb> db = LocalDb::open(path);
        for (const Entry& e : entries)
            db->upsertEntry(e);
        for (const Summary& s : summaries)
            db->upsertSummary(s);
        m_store = std::make_unique<DiaryStore>(db, std::make_shared<MemoryCredentialStore>());
        // The records went straight into the database and not through the store, so the lists have
        // to be read before a model follows them.
        m_store->refreshLists();
        return *m_store;
    }
    int m_stores = 0;

private slots:
    void cleanup() { m_store.reset(); }

    // The rows expect white space trimmed at both ends and collapsed inside, then at most 40
    // UTF-16 units. The ellipsis comes on top of those 40 and stands only where something was cut.
    void snippet_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("blank") << " \n\t\u3000"
                               << "";
        QTest::newRow("short, trimmed") << "  今天  "
                                        << "今天";
        QTest::newRow("line breaks and runs of spaces become one space")
            << "第一行\n\n第二行  第三行\t\r\n第四行"
            << "第一行 第二行 第三行 第四行";
        QTest::newRow("ideographic and no-break spaces count as white space")
            << "\u3000\u3000早上\u3000\u3000好\u00a0\u00a0呀\u2003!"
            << "早上 好 呀 !";
        QTest::newRow("exactly 40 units, whole") << QString(40, u'字') << QString(40, u'字');
        QTest::newRow("41 units: 40 and an ellipsis")
            << QString(41, u'字') << QString(40, u'字') + "…";
        // 20 letters, one space and 19 letters make the 40 units. Cutting first would count all
        // four line breaks and leave only 16 of the second letter.
        QTest::newRow("collapsed before it is cut")
            << QString(20, u'a') + "\n\n\n\n" + QString(30, u'b')
            << QString(20, u'a') + " " + QString(19, u'b') + "…";
        // An emoji is two units; a cut between them leaves the pair out instead of half of it.
        QTest::newRow("cut inside a surrogate pair")
            << QString(39, u'字') + "😀" + "尾" << QString(39, u'字') + "…";
        // The sequence is seven units: two for the woman, two for the skin tone, one for the
        // joiner, two for the laptop. A plain cut at 40 would fall right after the woman and
        // change the picture, so the whole cluster goes and 38 units stay.
        QTest::newRow("an emoji sequence across the cut stays whole or goes")
            << QString(38, u'字') + "👩🏽\u200d💻尾" << QString(38, u'字') + "…";
        QTest::newRow("a letter keeps its accent")
            << QString(39, u'字') + "e\u0301尾" << QString(39, u'字') + "…";
        // 字, one space and 38 letters fill the 40 units, so the 500 spaces use up one unit only.
        QTest::newRow("a long run of spaces inside is one space")
            << "字" + QString(500, u' ') + QString(50, u'b') << "字 " + QString(38, u'b') + "…";
    }

    void snippet()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(_snippet(text), expected);
        // The longer forms have no expected text of their own, since more text may change the
        // result. What must hold is that the head and the whole give the same one.
        for (const QString& whole : longerForms(text))
            QCOMPARE(_snippet(headOf(whole)), _snippet(whole));
    }

    // The title taken from a text is the first line with content, at most 24 units long and
    // without an ellipsis. What does not fit whole is dropped, so a result can be shorter than 24.
    void firstLine_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("expected");
        QTest::newRow("empty") << ""
                               << "";
        QTest::newRow("only blank lines") << "\n  \n\u3000\n"
                                          << "";
        QTest::newRow("first line") << "早安\n第二行"
                                    << "早安";
        QTest::newRow("blank lines before the first with content") << "\n \n\n  晚安\n后面"
                                                                   << "晚安";
        // White space at the end of the line stays, while the case before this one expects the two
        // spaces in front of 晚安 to go.
        QTest::newRow("the line itself is not trimmed") << "早安\u3000 \n第二行"
                                                        << "早安\u3000 ";
        QTest::newRow("exactly 24 units, whole") << QString(24, u'字') << QString(24, u'字');
        QTest::newRow("30 units: the first 24, no ellipsis")
            << QString(30, u'字') + "\n下一行" << QString(24, u'字');
        QTest::newRow("cut inside a surrogate pair")
            << QString(23, u'字') + "😀" << QString(23, u'字');
        // Whole grapheme clusters or none: never half an emoji sequence or a bare accent.
        QTest::newRow("a ZWJ family across the cut")
            << QString(20, u'字') + "👩\u200d👩\u200d👧" << QString(20, u'字');
        // 22 units come before the emoji, so a cut at 24 would keep the woman and lose her skin
        // tone and laptop.
        QTest::newRow("a skin tone across the cut (no dangling joiner)")
            << "我" + QString(21, u'字') + "👩🏽\u200d💻"
            << "我" + QString(21, u'字');
        // A flag is two regional indicators of two units each. After 22 units only the first
        // indicator would fit, and half a flag shows as a letter.
        QTest::newRow("a flag across the cut") << QString(22, u'字') + "🇨🇳🇨🇳" << QString(22, u'字');
        // 20 units and one flag of four are exactly 24.
        QTest::newRow("the flag that fits stays, the next goes")
            << QString(20, u'字') + "🇨🇳🇯🇵" << QString(20, u'字') + "🇨🇳";
        QTest::newRow("a combining accent after the cut")
            << QString(23, u'字') + "e\u0301" << QString(23, u'字');
    }

    void firstLine()
    {
        QFETCH(QString, text);
        QFETCH(QString, expected);
        QCOMPARE(_firstLine(text), expected);
        for (const QString& whole : longerForms(text))
            QCOMPARE(_firstLine(headOf(whole)), _firstLine(whole));
    }

    // `kind` names the record that `rows` builds; the other columns are what the row must say.
    void rows_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("title");
        QTest::addColumn<QString>("secondLine");
        QTest::addColumn<QString>("label");

        QTest::newRow("empty entry: 无题 and the bare date") << "empty"
                                                             << "无题"
                                                             << "11月10日 周二"
                                                             << "";
        QTest::newRow("entry with title and subtitle") << "titled"
                                                       << "雨天"
                                                       << "11月10日 周二 · 去了图书馆"
                                                       << "";
        // The two lines are cut differently: the title stops at 24 of the 30 characters, while the
        // second line has all 30, a space for the line break and 第二行, 34 units in all and under
        // the snippet's 40.
        QTest::newRow("entry without title or subtitle: from the text")
            << "untitled" << QString(24, u'长')
            << "11月10日 周二 · " + QString(30, u'长') + " 第二行"
            << "";
        QTest::newRow("week summary") << "week"
                                      << "这一周"
                                      << "11月16日 周一 · 2026-W47"
                                      << "周总结";
        QTest::newRow("month summary") << "month"
                                       << "这一周"
                                       << "11月16日 周一 · 2026-11"
                                       << "月总结";
        QTest::newRow("year summary") << "year"
                                      << "这一周"
                                      << "11月16日 周一 · 2026"
                                      << "年总结";
        // "nokey" has no branch of its own in `rows`; it reaches the last `else`, a week summary
        // with an empty key.
        QTest::newRow("summary with an empty key: the date alone, still labelled")
            << "nokey"
            << "这一周"
            << "11月16日 周一"
            << "周总结";
    }

    void rows()
    {
        QFETCH(QString, kind);
        QFETCH(QString, title);
        QFETCH(QString, secondLine);
        QFETCH(QString, label);

        QList<Entry> entries;
        QList<Summary> summaries;
        if (kind == "empty")
            entries << entry("2026-11-10", "", "", "");
        else if (kind == "titled")
            entries << entry("2026-11-10", "雨天", "去了图书馆", "正文");
        else if (kind == "untitled")
            entries << entry("2026-11-10", "", "", QString(30, u'长') + "\n第二行");
        else if (kind == "week")
            summaries << summary("week", "2026-W47", "2026-11-16");
        else if (kind == "month")
            summaries << summary("month", "2026-11", "2026-11-16");
        else if (kind == "year")
            summaries << summary("year", "2026", "2026-11-16");
        else
            summaries << summary("week", "", "2026-11-16");

        TimelineModel model;
        model.follow(storeHolding(entries, summaries));
        QCOMPARE(model.rowCount(), 1);
        const TimelineItem item = model.item(0);
        const QModelIndex index = model.index(0);
        QCOMPARE(index.data(TimelineRow::TitleRole).toString(), title);
        QCOMPARE(index.data(TimelineRow::SecondLineRole).toString(), secondLine);
        QCOMPARE(index.data(TimelineRow::TrailingRole).toString(), label);
        QCOMPARE(index.data(TimelineRow::IsSummaryRole).toBool(), item.summary() != nullptr);
        // A screen reader hears the title and the second line.
        QCOMPARE(index.data(Qt::AccessibleTextRole).toString(), title + "，" + secondLine);
    }

    void rowsAreFoundByTheirKey()
    {
        const Entry a = entry("2026-11-10", "a", "", "");
        const Summary s = summary("week", "2026-W47", "2026-11-16");
        TimelineModel model;
        model.follow(storeHolding({a}, {s}));
        // The summary ends on 2026-11-16, after the entry's 2026-11-10, and the newest comes
        // first.
        QCOMPARE(model.rowOfKey("summary-" + s.id), 0);
        QCOMPARE(model.rowOfKey("entry-" + a.id), 1);
        QCOMPARE(model.rowOfKey("entry-" + s.id), -1); // a summary's id is not an entry's
        QCOMPARE(model.rowOfKey("entry-nothing"), -1);
        QCOMPARE(model.rowOfKey(""), -1);
        QCOMPARE(model.index(1).data(TimelineRow::KeyRole).toString(), "entry-" + a.id);
    }
};

// No GUI application is made, so the model and the row texts have to work without widgets or a
// display. The .moc file is included because the class with `Q_OBJECT` is defined in this source
// file.
QTEST_GUILESS_MAIN(TestTimelineModel)
#include "tst_timeline_model.moc"
