/*
 * Checks a diary's full-text search against the plainest possible reference: a substring scan over
 * the folded texts. The first test class works on the index file directly and on the functions
 * that split queries, locate hits, cut snippets and strip Markdown. The second runs the background
 * search over a real diary database, where each write must be reported before the index follows
 * it. Its find() helper waits until the worker has settled and then asks, so results reflect the
 * writes told so far. Both classes share the sample texts and the punctuation queries, and one
 * main() runs them in turn.
 */
#include "core/history/writing_record.h"
#include "core/model/text.h"
#include "core/search/search.h"
#include "core/search/search_index.h"
#include "core/storage/db.h"
#include "core/storage/diary_reader.h"

#include "core/util/wait.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace velloria;

namespace {

// A small diary whose texts hold the traps: one- and two-character words, punctuation between
// characters, Latin in both cases and widths, digits, runs of blanks.
const QList<std::pair<QString, QString>> kTexts = {
    {"e1", "今天下雨了，妈妈打来电话。"},
    {"e2", "雨后的天空很蓝"},
    {"e3", "下，雨。不算下雨"},
    {"e4", "读了 Hello World 这本书"},
    {"e5", "ＨＥＬＬＯ，ｗｏｒｌｄ！还有１２３号"},
    {"e6", "妈妈说：\"早点睡\"\n\n  明天见"},
    {"e7", "hello\tworld 123"},
    {"s1", "## 本周\n- 下雨三天\n- 和妈妈吃饭"},
};

// Texts that hold punctuation a search must find as it is (and one that holds the letters and
// words around it, but none of it).
const QList<std::pair<QString, QString>> kMarks = {
    {"m1", "涨了 5% 左右"},       {"m2", "file_name 写成 a_b"},  {"m3", "路径 C:\\Users\\me"},
    {"m4", "他说\"好\"，就走了"}, {"m5", "评分 a* 和 **重点**"}, {"m6", "学 C# 和 C++"},
    {"m7", "雨-雪 转晴"},         {"m8", "#话题 - 列表 -雨"},    {"m9", "ab 50 c 好 下雨 Users"},
};

// Queries of kMarks, with the substrings a plain scan looks for (folded) and what it finds.
void addMarkQueries()
{
    // The needles are written out by hand, already folded, instead of being derived with
    // searchTerms(). A mistake in splitting a query therefore shows up as a difference from the
    // scan. The expected keys hold for kMarks alone: the diary test leaves that column out and
    // scans its whole diary, whose other texts may match too.
    QTest::addColumn<QString>("query");
    QTest::addColumn<QStringList>("needles");
    QTest::addColumn<QStringList>("expected");
    const auto row = [](const char* name, const QString& query, const QStringList& needles,
                        const QStringList& expected) {
        // The values must be streamed in the order in which the columns were added.
        QTest::newRow(name) << query << needles << expected;
    };
    row("percent", "%", {"%"}, {"m1"});
    row("percent after a digit", "5%", {"5%"}, {"m1"});
    row("underscore", "_", {"_"}, {"m2"});
    row("underscore inside a word", "a_b", {"a_b"}, {"m2"});
    row("backslash", "\\", {"\\"}, {"m3"});
    row("backslash in a path", "C:\\USERS", {"c:\\users"}, {"m3"});
    row("a lone quote", "\"", {"\""}, {"m4"});
    // Without a closing quote there is no phrase, so the quote stays a character of its word and
    // the blank still separates: two needles, both found in m4.
    row("a quote with no end", "\"好 他说", {"\"好", "他说"}, {"m4"});
    // Here the quotes are syntax and fall away, so m9, which holds the character without quotes,
    // is found as well.
    row("quotes around a word make a phrase", "\"好\"", {"好"}, {"m4", "m9"});
    row("quotes inside a word are characters", "说\"好\"", {"说\"好\""}, {"m4"});
    row("quotes around nothing are characters", "\"\"", {"\"\""}, {});
    row("asterisk", "*", {"*"}, {"m5"});
    row("asterisk after a letter", "a*", {"a*"}, {"m5"});
    row("two asterisks", "**", {"**"}, {"m5"});
    row("hash", "#", {"#"}, {"m6", "m8"});
    row("hash after a letter", "C#", {"c#"}, {"m6"});
    row("plus signs", "c++", {"c++"}, {"m6"});
    row("hyphen", "-", {"-"}, {"m7", "m8"});
    row("hyphen before a word", "-雨", {"-雨"}, {"m8"});
    row("hyphen after a word", "雨-", {"雨-"}, {"m7"});
    // The percent sign is only in m1 and the underscore only in m2, so no text holds both.
    row("blanks separate words that must all occur", "% _", {"%", "_"}, {});
    row("punctuation and a word", "a_b 写成", {"a_b", "写成"}, {"m2"});
}

// The keys of `texts` whose folded text holds every one of `needles`.
QStringList plainScan(const QList<std::pair<QString, QString>>& texts, const QStringList& needles)
{
    // With no needles all_of is true and every text would match, so each caller has to pass at
    // least one. scan() below treats an empty term list as finding nothing.
    QStringList keys;
    for (const auto& [key, text] : texts) {
        const QString folded = foldForSearch(text);
        if (std::all_of(needles.cbegin(), needles.cend(),
                        [&](const QString& n) { return folded.contains(n); }))
            keys << key;
    }
    return keys;
}

Entry entry(const QString& id, const QString& date, const QString& text)
{
    // Every entry gets the same time of day, so the date alone orders entries of different days.
    Entry e = Entry::empty(date);
    e.id = id;
    e.createdAt = date + QStringLiteral("T08:00:00.000Z");
    e.updatedAt = e.createdAt;
    e.text = text;
    return e;
}

Summary summary(const QString& id, const QString& end, const QString& content)
{
    // The period is reduced to one day, with start and end equal, and the id doubles as its key.
    // Only the end date and the content matter to these tests.
    Summary s;
    s.id = id;
    s.periodType = QStringLiteral("week");
    s.periodKey = id;
    s.startDate = end;
    s.endDate = end;
    s.content = content;
    s.generatedAt = end + QStringLiteral("T20:00:00.000Z");
    s.updatedAt = s.generatedAt;
    return s;
}

// The keys whose folded text holds every term of `query`: what search must find.
QStringList scan(const QList<std::pair<QString, QString>>& texts, const QString& query)
{
    // Splitting and folding are the search's own functions, which termsOfAQuery checks by table.
    // What this adds is the matching: every term must occur, and a query without terms finds
    // nothing.
    QStringList keys;
    const QStringList terms = searchTerms(query);
    for (const auto& [key, text] : texts) {
        const QString folded = foldForSearch(text);
        if (!terms.isEmpty() && std::all_of(terms.cbegin(), terms.cend(),
                                            [&](const QString& t) { return folded.contains(t); }))
            keys << key;
    }
    return keys;
}

QStringList keysOf(const DiarySearch::Results& results)
{
    // The prefixes are the diary search's own index keys, as the purge test uses them. They keep
    // an entry and a summary with equal ids apart. The order of the results is kept, so
    // comparisons check it too.
    QStringList keys;
    for (const DiarySearch::Found& found : results.items)
        keys << (found.item.entry() ? "entry-" + found.item.entry()->id
                                    : "summary-" + found.item.summary()->id);
    return keys;
}

} // namespace

// Search finds exactly what a substring scan of the folded texts finds.
class TestSearch : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after the directory and so destroyed before it: the index is closed by the time its
    // file is deleted.
    std::unique_ptr<SearchIndex> m_index;

private slots:
    void init()
    {
        // cleanup() has closed the previous index, so its file can go. This runs before every data
        // row, and each row starts with kTexts alone.
        QFile::remove(m_dir.filePath("search.db"));
        m_index = SearchIndex::open(m_dir.filePath("search.db"));
        for (const auto& [key, text] : kTexts)
            m_index->put(key, text);
    }
    void cleanup() { m_index.reset(); }

    void termsOfAQuery_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("terms");
        QTest::newRow("one word") << "雨" << QStringList{"雨"};
        QTest::newRow("blanks separate words") << " 下雨  妈妈 " << QStringList{"下雨", "妈妈"};
        // Folding turns the full-width comma and exclamation mark into their ASCII forms but
        // leaves the ideographic full stop as it is. With no blank in between, the whole stays one
        // term.
        QTest::newRow("punctuation is part of a word")
            << "下雨，妈妈。！" << QStringList{"下雨,妈妈。!"};
        QTest::newRow("punctuation is searched for")
            << "% _ \\ * # -雨 C#" << QStringList{"%", "_", "\\", "*", "#", "-雨", "c#"};
        QTest::newRow("a quoted phrase keeps its blank")
            << "\"Hello World\" 书" << QStringList{"hello world", "书"};
        QTest::newRow("curly quotes") << "“早点睡”" << QStringList{"早点睡"};
        QTest::newRow("full width folds") << "ＡＢＣ１２" << QStringList{"abc12"};
        QTest::newRow("nothing but punctuation") << "，。！" << QStringList{",。!"};
        QTest::newRow("a lone quote") << "\" 雨" << QStringList{"\"", "雨"};
        QTest::newRow("a quote with no end") << "\"早点 睡" << QStringList{"\"早点", "睡"};
        // Quotes with nothing or only blanks between them make no phrase. The straight pair stays
        // one term, while the curly pair is split at its blanks into two.
        QTest::newRow("quotes around nothing") << "\"\" “  ”" << QStringList{"\"\"", "“", "”"};
        QTest::newRow("quotes inside a word") << "说\"好\"" << QStringList{"说\"好\""};
        QTest::newRow("a word twice") << "雨 雨" << QStringList{"雨"};
        // A space, a tab and the ideographic space all count as blanks, so no term is left.
        QTest::newRow("only blanks") << " \t　" << QStringList{};
    }
    void termsOfAQuery()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, terms);
        QCOMPARE(searchTerms(query), terms);
    }

    void findsWhatASubstringScanFinds_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QStringList>("expected");
        // Expected keys are listed in sorted order, because the test sorts what the index returns
        // before comparing.
        QTest::newRow("one character") << "雨" << QStringList{"e1", "e2", "e3", "s1"};
        QTest::newRow("two characters") << "妈妈" << QStringList{"e1", "e6", "s1"};
        QTest::newRow("three characters") << "下雨了" << QStringList{"e1"};
        // e3 is found by the word at its end, not by the two characters that a comma separates at
        // its start.
        QTest::newRow("never across punctuation") << "下雨" << QStringList{"e1", "e3", "s1"};
        QTest::newRow("words in any order") << "妈妈 下雨" << QStringList{"e1", "s1"};
        QTest::newRow("Latin regardless of case") << "HELLO" << QStringList{"e4", "e5", "e7"};
        QTest::newRow("inside a Latin word") << "ell" << QStringList{"e4", "e5", "e7"};
        QTest::newRow("full-width digits match half-width") << "１２" << QStringList{"e5", "e7"};
        // The tab in e7 folds to a single space, so the phrase matches there. In e5 a comma stands
        // between the two words, so it does not.
        QTest::newRow("a phrase as written") << "\"hello world\"" << QStringList{"e4", "e7"};
        QTest::newRow("mixed Latin and Chinese") << "world 书" << QStringList{"e4"};
        QTest::newRow("quotes in the text") << "早点睡" << QStringList{"e6"};
        QTest::newRow("nothing") << "晴天" << QStringList{};
        QTest::newRow("punctuation") << "，" << QStringList{"e1", "e3", "e5"};
    }
    void findsWhatASubstringScanFinds()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QCOMPARE(scan(kTexts, query), expected); // the table itself says what a scan finds
        QStringList found = m_index->search(query);
        // The index's own order is not under test here; the diary tests below check newest first.
        found.sort();
        QCOMPARE(found, expected);
    }

    // Punctuation is a character like any other: the index never reads it as an operator.
    void punctuationIsFoundAsItIs_data() { addMarkQueries(); }
    void punctuationIsFoundAsItIs()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, needles);
        QFETCH(QStringList, expected);
        QCOMPARE(plainScan(kMarks, needles), expected);
        // init() clears only search.db, so this second file is removed here for every row. The
        // index is a local and closes when the row ends.
        QFile::remove(m_dir.filePath("marks.db"));
        const std::unique_ptr<SearchIndex> index = SearchIndex::open(m_dir.filePath("marks.db"));
        for (const auto& [key, text] : kMarks)
            index->put(key, text);
        QStringList found = index->search(query);
        found.sort();
        QCOMPARE(found, expected);
    }

    void aTextReplacedOrRemovedIsNotFound()
    {
        // Putting a key that exists replaces its text, and a new key adds one. Both texts now hold
        // the word, hence two hits.
        m_index->put({{"e1", "晴天"}, {"e9", "新的一篇，晴天"}});
        QCOMPARE(m_index->search("晴天").size(), 2);
        m_index->remove("e9");
        QVERIFY(!m_index->search("下雨了").contains("e1"));
        QCOMPARE(m_index->search("晴天"), QStringList{"e1"});
        m_index->remove("e1");
        // Removing a key that is not in the index must pass without an error.
        m_index->remove("never-there");
        QVERIFY(m_index->search("晴天").isEmpty());
        // Closed explicitly first: in the assignment alone, the new index would be opened before
        // the old one was released.
        m_index.reset();
        m_index = SearchIndex::open(m_dir.filePath("search.db")); // kept on disk
        QCOMPARE(m_index->search("\"hello world\"").size(), 2);
    }

    void aFileThatIsNoIndexFailsClearly()
    {
        const QString path = m_dir.filePath("garbage.db");
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(4096, 'x'));
        // Closing writes the bytes out, so that open() meets a full file with no database header.
        // It must throw instead of handing back an unusable index.
        file.close();
        QVERIFY_THROWS_EXCEPTION(StorageError, SearchIndex::open(path));
    }

    // Where the terms are, in the source's own units, for the page's marks and the row's
    // snippet: whole characters, however the text folds.
    void termsAreFoundInTheSource_data()
    {
        // A range is a start and a length in UTF-16 units of the unfolded text, because that is
        // what QString::mid and the marks work with. Folding can change the length, so positions
        // in the folded text must be mapped back.
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QList<TextRange>>("ranges");
        QTest::newRow("Chinese") << "今天下雨了，下雨"
                                 << "下雨" << QList<TextRange>{{2, 2}, {6, 2}};
        // The word occurs at 0 and again at 1. The two ranges overlap and become one of length 3.
        QTest::newRow("overlapping terms join") << "妈妈妈"
                                                << "妈妈" << QList<TextRange>{{0, 3}};
        QTest::newRow("full width") << "读ＨＥＬＬＯ书"
                                    << "hello" << QList<TextRange>{{1, 5}};
        // Five letters, four blanks and five letters make 14 units, although the folded phrase has
        // a single space.
        QTest::newRow("a run of blanks is one space")
            << "hello \t\n world"
            << "\"hello world\"" << QList<TextRange>{{0, 14}};
        // The ligature is one unit that folds to two letters, and the mark covers that unit whole.
        QTest::newRow("a ligature folds to two letters") << "ﬁne"
                                                         << "fi" << QList<TextRange>{{0, 1}};
        // The letter e and its combining accent are two units, so the range is 5 long even though
        // the query's accented letter is a single one.
        QTest::newRow("a combining accent stays with its letter")
            << QString::fromUtf8("cafe\xcc\x81!") << QString::fromUtf8("caf\xc3\xa9")
            << QList<TextRange>{{0, 5}};
        // The emoji takes two units, which puts the character after it at 3, not 2.
        QTest::newRow("an emoji") << "我😀你"
                                  << "你" << QList<TextRange>{{3, 1}};
        QTest::newRow("nowhere") << "晴天"
                                 << "雨" << QList<TextRange>{};
    }
    void termsAreFoundInTheSource()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QList<TextRange>, ranges);
        QCOMPARE(findTerms(text, searchTerms(query)), ranges);
    }

    // A row's excerpt: around the first hit, cut on grapheme clusters, "…" where cut.
    void aSnippetShowsTheFirstHit_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("snippet");
        QTest::addColumn<QStringList>("marked");
        // The rows pin down an excerpt of at most 40 units starting 4 units before the first hit:
        // 4 + 2 + 34 in the middle, 2 + 38 at the start. Flags are 4 units each, so one fits
        // before the hit and eight after it, 4 + 2 + 32 = 38; a ninth would make 42 and is left
        // out whole.
        const QString head(50, QChar(u'甲'));
        const QString tail(50, QChar(u'乙'));
        QTest::newRow("short text, whole") << "  今天\n\n下雨了 "
                                           << "雨"
                                           << "今天 下雨了" << QStringList{"雨"};
        QTest::newRow("hit at the start") << "下雨" + tail << "下雨"
                                          << "下雨" + tail.left(38) + "…" << QStringList{"下雨"};
        QTest::newRow("hit in the middle")
            << head + "下雨" + tail << "下雨"
            << "…" + head.right(4) + "下雨" + tail.left(34) + "…" << QStringList{"下雨"};
        // Near the end: the excerpt is shorter rather than the hit pushed out of view.
        QTest::newRow("hit at the end") << head + "下雨"
                                        << "下雨"
                                        << "…" + head.right(4) + "下雨" << QStringList{"下雨"};
        QTest::newRow("every hit in view is marked") << "雨天，雨后"
                                                     << "雨"
                                                     << "雨天，雨后" << QStringList{"雨", "雨"};
        QTest::newRow("no hit: the row's own excerpt")
            << head << "雨" << head.left(40) + "…" << QStringList{};
        // Flags of four units each: a cut never splits one.
        QTest::newRow("never inside a cluster")
            << QString("🇨🇳").repeated(11) + "下雨" + QString("🇨🇳").repeated(30) << "下雨"
            << "…" + QString("🇨🇳") + "下雨" + QString("🇨🇳").repeated(8) + "…"
            << QStringList{"下雨"};
    }
    // A summary's snippet reads its Markdown as words.
    void markdownIsReadAsWords_data()
    {
        QTest::addColumn<QString>("markdown");
        QTest::addColumn<QString>("words");
        QTest::newRow("headings and bullets") << "## 概览\n\n- 2026-12-12：雨天\n* 妈妈\n+ 书"
                                              << "概览\n\n2026-12-12：雨天\n妈妈\n书";
        QTest::newRow("numbers and quotes") << "1. 早起\n\n12) 晚睡\n> 引用"
                                            << "早起\n\n晚睡\n引用";
        QTest::newRow("emphasis and code") << "**很**开心，`代码`，__重点__"
                                           << "很开心，代码，重点";
        // Hyphens and hashes are markup only at the start of a line, so these stay.
        QTest::newRow("marks inside a line stay") << "3-5 个 #话题 - 好"
                                                  << "3-5 个 #话题 - 好";
        QTest::newRow("nested") << "  > - ### 深处"
                                << "深处";
        QTest::newRow("a link shows its text")
            << "看了[一本书](https://example.com/book?id=1 \"书名\")。"
            << "看了一本书。";
        // The definition line is removed altogether, and the link keeps only its text.
        QTest::newRow("a reference link") << "见[那一篇][1]。\n\n[1]: https://example.com/a"
                                          << "见那一篇。";
        QTest::newRow("an autolink shows its address") << "<https://example.com>"
                                                       << "https://example.com";
        QTest::newRow("an image shows its alt text") << "![湖边的雨](photos/lake.jpg) 很美"
                                                     << "湖边的雨 很美";
        QTest::newRow("an image without alt text shows nothing") << "前![](a.png)后"
                                                                 << "前后";
        // A line break tag becomes a space so that the words around it don't run together; the
        // other tags vanish without one. The ">" inside the quoted attribute must not end its tag.
        QTest::newRow("inline HTML tags") << "<b>粗</b>体<br>换行 <span style=\"a>b\">红</span>"
                                          << "粗体 换行 红";
        // Lines that held only tags or a comment lose their content but keep their line ends,
        // which is where the empty lines come from. A snippet later folds such runs into one
        // space.
        QTest::newRow("an HTML block and a comment")
            << "<div align=\"center\">\n居中<br/>的字\n</div>\n\n<!-- 备注 -->\n后面"
            << "\n居中 的字\n\n\n\n后面";
        // The row of dashes goes completely, and the cells of the other rows are joined by single
        // spaces. A link inside a cell is still reduced to its text.
        QTest::newRow("a table without its pipes")
            << "| 日期 | 天气 |\n|---|:-:|\n| 周一 | 雨 |\n| 周二 | [晴](x.md) |\n\n之后"
            << "日期 天气\n周一 雨\n周二 晴\n\n之后";
        QTest::newRow("pipes that are no table stay") << "`a|b` 和 \\| 号"
                                                      << "a|b 和 | 号";
        QTest::newRow("a task list") << "- [x] 买菜\n- [ ] 写信"
                                     << "买菜\n写信";
        // Only the fences are removed. What they enclose is not read as Markdown, so its asterisks
        // stay.
        QTest::newRow("a code block keeps its lines") << "```\n代码 **不是** 强调\n```\n后"
                                                      << "\n代码 **不是** 强调\n\n后";
        // Named, hexadecimal and decimal entities are decoded. Code point zero becomes the
        // replacement character, and a name that is not known stays as typed.
        QTest::newRow("entities") << "A&amp;B &lt;3 &#x4E2D;&#25991; &#0; &unknown;"
                                  << "A&B <3 中文 \uFFFD &unknown;";
        QTest::newRow("CRLF line ends") << "# 标题\r\n\r\n正文\r\n- 一"
                                        << "标题\n\n正文\n一";
    }
    void markdownIsReadAsWords()
    {
        QFETCH(QString, markdown);
        QFETCH(QString, words);
        QCOMPARE(markdownWords(markdown), words);
    }

    void aSnippetShowsTheFirstHit()
    {
        QFETCH(QString, text);
        QFETCH(QString, query);
        QFETCH(QString, snippet);
        QFETCH(QStringList, marked);
        const Snippet s = snippetAround(text, searchTerms(query));
        QCOMPARE(s.text, snippet);
        QStringList shown;
        // The marks count from the start of the excerpt, not of the source text, so cutting them
        // out of the excerpt must give back the words hit.
        for (const TextRange& r : s.marks)
            shown << s.text.mid(r.start, r.length);
        QCOMPARE(shown, marked);
    }
};

// The diary's search: a worker that keeps the index beside the diary in step with it.
class TestDiarySearch : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::shared_ptr<LocalDb> m_db;
    // Declared last and so destroyed first: the worker is gone before the database is closed and
    // the directory removed.
    std::unique_ptr<DiarySearch> m_search;

    QString diaryPath() const { return m_dir.filePath("diary_local.db"); }
    QString indexPath() const { return DiarySearch::pathBeside(diaryPath()); }
    void startSearch()
    {
        // The old worker must be gone before a new one starts. make_unique alone would build the
        // second while the first still held the same index file.
        m_search.reset();
        m_search = std::make_unique<DiarySearch>(indexPath(), diaryPath());
    }
    DiarySearch::Results find(const QString& query, int offset = 0, int limit = 1000)
    {
        // Writes are indexed in the background. Without this wait a search could be answered
        // before the index has caught up with them.
        awaitTask(m_search->settled());
        return awaitTask(m_search->find(query, offset, limit));
    }
    // The diary's texts as search reads them, newest first.
    QList<std::pair<QString, QString>> diaryTexts()
    {
        // Rebuilds by hand what the search should have indexed. Title, subtitle and text are
        // joined by line ends, so that a word cannot arise from the end of one and the start of
        // the next.
        QList<std::pair<QString, QString>> texts;
        for (const TimelineItem& item : timelineOf(m_db->allEntries(), m_db->allSummaries())) {
            if (const Entry* listed = item.entry()) {
                // The listing supplies only the order and the id; the text itself is taken from a
                // full read of the entry.
                const Entry e = *m_db->entryById(listed->id);
                texts.append({"entry-" + e.id, e.title + "\n" + e.subtitle + "\n" + e.text});
            } else {
                const Summary* s = item.summary();
                // A summary is searched by its words without Markdown, so the reference has to
                // strip it too, or a search for "##" would seem to miss one.
                texts.append({"summary-" + s->id, s->title + "\n" + markdownWords(s->content)});
            }
        }
        return texts;
    }
    static QList<TimelineItem> timelineOf(const QList<Entry>& entries,
                                          const QList<Summary>& summaries)
    {
        QList<TimelineItem> items;
        for (qsizetype i = 0; i < entries.size(); ++i)
            items << TimelineItem::at(entries, i);
        for (qsizetype i = 0; i < summaries.size(); ++i)
            items << TimelineItem::at(summaries, i);
        // With equal date and stamp the sort keeps the order of appending, which puts entries
        // before summaries.
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
            return newerThan(a.date, a.stamp, b.date, b.stamp);
        });
        return items;
    }
    void fill()
    {
        int day = 1;
        for (const auto& [key, text] : kTexts) {
            // Texts get consecutive days from 1 March 2026 in list order, so e1 is the oldest of
            // them and s1, the eighth, falls on 8 March.
            const QString date = QStringLiteral("2026-03-%1").arg(day++, 2, 10, QChar(u'0'));
            if (key.startsWith('s'))
                m_db->upsertSummary(summary(key, date, text));
            else
                m_db->upsertEntry(entry(key, date, text));
        }
        // The body lacks the rain character on purpose: this entry can be found by it only through
        // the title, and by "coffee" only through the full-width subtitle.
        Entry titled = entry("t1", "2026-02-01", "正文没有那个词");
        titled.title = "雨中的公园";
        titled.subtitle = "ＣＯＦＦＥＥ";
        m_db->upsertEntry(titled);
        // Holds words that many of the queries look for. If deleted entries were indexed, it would
        // turn up in those results and break the comparison.
        Entry gone = entry("d1", "2026-04-01", "下雨了，妈妈，hello world，早点睡");
        gone.deleted = true;
        m_db->upsertEntry(gone);
    }

private slots:
    void init()
    {
        // Worker first, then database: both must let go of their files before the directory is
        // emptied. Every file goes, including any write-ahead log left beside a database.
        m_search.reset();
        m_db.reset();
        for (const QString& name : QDir(m_dir.path()).entryList(QDir::Files))
            QFile::remove(m_dir.filePath(name));
        m_db = LocalDb::open(diaryPath());
        fill();
        startSearch();
        // Only asks for the indexing of what fill() wrote; the work goes on in the background, and
        // find() waits for it.
        m_search->catchUp();
    }
    void cleanup()
    {
        m_search.reset();
        m_db.reset();
    }

    // Entries (titles and subtitles too) and summaries, newest first; deleted ones never.
    void findsWhatAScanOfTheDiaryFinds_data()
    {
        QTest::addColumn<QString>("query");
        for (const char* q :
             {"雨", "妈妈", "下雨了", "下雨", "妈妈 下雨", "HELLO", "ell", "１２",
              "\"hello world\"", "world 书", "早点睡", "公园", "coffee", "晴天", "，"})
            QTest::newRow(q) << QString::fromUtf8(q);
    }
    void findsWhatAScanOfTheDiaryFinds()
    {
        QFETCH(QString, query);
        const DiarySearch::Results results = find(query);
        const QStringList expected = scan(diaryTexts(), query);
        // Compared without sorting, so this checks the newest-first order as well as the set of
        // hits.
        QCOMPARE(keysOf(results), expected);
        QCOMPARE(results.count, expected.size());
        QVERIFY(!results.error);
    }

    // The same in the diary: the count found is the count a plain scan finds.
    void punctuationIsFoundInTheDiary_data() { addMarkQueries(); }
    void punctuationIsFoundInTheDiary()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, needles);
        QStringList ids;
        int day = 1;
        for (const auto& [key, text] : kMarks) {
            m_db->upsertEntry(
                entry(key, QStringLiteral("2025-06-%1").arg(day++, 2, 10, QChar('0')), text));
            ids << key;
        }
        // The search is told plain entry ids, without the prefix its results carry in keysOf().
        m_search->entriesWritten(ids);
        const DiarySearch::Results results = find(query);
        const QStringList expected = plainScan(diaryTexts(), needles);
        QCOMPARE(keysOf(results), expected);
        QCOMPARE(results.count, expected.size());
    }

    // A summary is found by the words its page shows, and its snippet reads them: link texts,
    // no addresses, no tags, no table pipes.
    void aSummaryIsFoundByItsWords()
    {
        m_db->upsertSummary(
            summary("s2", "2026-06-01",
                    "## 本月\n读了[一本书](https://example.com/book)，<b>很好</b>。\n\n"
                    "| 日 | 事 |\n|---|---|\n| 一 | ![书](a.png)读完 |"));
        m_search->summariesWritten();
        const DiarySearch::Results found = find("一本书");
        QCOMPARE(keysOf(found), QStringList{"summary-s2"});
        const Snippet snippet = found.items.first().snippet;
        // Line ends, table rows and paragraph gaps each become one space, which puts the heading,
        // the sentence and the cells on a single line.
        QCOMPARE(snippet.text, QString("本月 读了一本书，很好。 日 事 一 书读完"));
        QCOMPARE(snippet.text.mid(snippet.marks.first().start, snippet.marks.first().length),
                 QString("一本书"));
        // None of these may be searchable, or a reader would get a hit that the page doesn't show.
        // The heading marks of the fixture's own summary are covered by the same check.
        for (const char* hidden : {"https", "example", "<b>", "|", "##", "png"})
            QCOMPARE(find(hidden).count, 0);
        // The image's alt text touches the word after it, so the two match as one run of
        // characters.
        QCOMPARE(keysOf(find("书读完")), QStringList{"summary-s2"});
    }

    void pagesFollowOneAnother()
    {
        const QStringList all = keysOf(find("雨"));
        // Three entries, one summary and the entry with the character in its title. The deleted
        // entry is not among them.
        QCOMPARE(all.size(), 5);
        const DiarySearch::Results second = find("雨", 2, 2);
        // The count is the total number of hits, not the size of the page. The next offset is 2 +
        // 2 = 4, which leaves one hit for a third page.
        QCOMPARE(second.count, 5);
        QCOMPARE(keysOf(second), all.mid(2, 2));
        QCOMPARE(second.next, 4);
    }

    // What the store tells it: one entry written, entries deleted, summaries rewritten.
    void writesAreFollowed()
    {
        QSignalSpy changed(m_search.get(), &DiarySearch::indexChanged);
        m_db->upsertEntry(entry("n1", "2026-05-01", "新写的一篇：晴天"));
        m_db->upsertEntry(entry("e1", "2026-03-01", "改过了，晴天").copyWith(true));
        m_db->upsertEntry(entry("e2", "2026-03-02", "").copyWith(true, {.deleted = true}));
        m_search->entriesWritten({"n1", "e1", "e2"});
        QCOMPARE(keysOf(find("晴天")), (QStringList{"entry-n1", "entry-e1"}));
        QVERIFY(!keysOf(find("下雨了")).contains("entry-e1"));
        QVERIFY(!keysOf(find("雨后")).contains("entry-e2"));
        // A lower bound only, since the catch-up started in init() may also announce a change
        // while the spy listens.
        QVERIFY(changed.size() >= 1);

        m_db->upsertSummary(summary("s2", "2026-06-01", "一周晴天"));
        m_search->summariesWritten();
        // Its date in June makes it newer than both entries that hold the word, so it comes first.
        QCOMPARE(keysOf(find("晴天")).first(), QString("summary-s2"));
        // The snippet shows the hit and marks it.
        const DiarySearch::Found top = find("晴天").items.first();
        QCOMPARE(top.snippet.text, QString("一周晴天"));
        QCOMPARE(top.snippet.marks, (QList<TextRange>{{2, 2}}));
    }

    // The index counts each entry as it indexes it: summed by day it is what reading every text
    // of the diary gives, and it follows each write told. Before a catch-up has gone through
    // the index it may be behind, and says it has no answer.
    void theWritingIsCountedAsTheDiaryIs()
    {
        // Opens a new reader for each count, so that the reference is read afresh from the diary
        // after every round of writes.
        const auto counted = [&] {
            const std::unique_ptr<DiaryReader> reader = DiaryReader::open(diaryPath());
            return tallyDays(*reader);
        };
        startSearch(); // not caught up
        // No answer is different from an empty list: a partial count must not pass for the diary's
        // real one.
        QVERIFY(!awaitTask(m_search->writtenDays()));
        m_search->catchUp();
        awaitTask(m_search->settled());
        std::optional<QList<DayTally>> days = awaitTask(m_search->writtenDays());
        QVERIFY(days);
        // Keeps the comparison below from passing on two empty lists.
        QVERIFY(days->size() >= 3);
        QCOMPARE(*days, counted());

        // A new day, a changed one, one deleted, and a text of every kind the count knows.
        m_db->upsertEntry(
            entry("n1", "2026-05-01", "新写的 hello world 2026 👨‍👩‍👧"));
        m_db->upsertEntry(entry("n2", "2026-05-01", "同一天"));
        m_db->upsertEntry(entry("e1", "2026-03-01", "改过了").copyWith(true));
        m_db->upsertEntry(entry("e2", "2026-03-02", "").copyWith(true, {.deleted = true}));
        m_search->entriesWritten({"n1", "n2", "e1", "e2"});
        // Asked straight after the writes were told, without waiting for settled(): the answer
        // must already include them.
        days = awaitTask(m_search->writtenDays());
        QVERIFY(days);
        QCOMPARE(*days, counted());
        // Two entries on that day. The first gives 3 characters plus 4 for hello, world, 2026 and
        // the emoji family, which counts once; the second gives 3 more, 10 in all.
        QCOMPARE(days->last(), (DayTally{QDate(2026, 5, 1), 2, 3 + 4 + 3}));
    }

    // A build without search wrote the diary: the next catch-up indexes what changed and
    // removes what went, and finds exactly what a scan finds.
    void aCatchUpBringsAnOldIndexInLine()
    {
        // The result is not needed. The call waits until the index holds the fixture, so that it
        // is complete but outdated after the writes below.
        find("雨");
        // With the worker gone, nobody is told of the next three writes, and the catch-up has to
        // discover them by itself.
        m_search.reset();
        m_db->upsertEntry(entry("n1", "2026-05-01", "旧版本写的：晴天"));
        m_db->upsertEntry(entry("e1", "2026-03-01", "").copyWith(true, {.deleted = true}));
        m_db->upsertSummary(summary("s1", "2026-03-08", "总结改了：晴天"));
        startSearch();
        m_search->catchUp();
        // The three words cover the new entry and the rewritten summary, the deleted entry, and
        // words the summary has lost.
        for (const QString query : {"晴天", "雨", "妈妈"})
            QCOMPARE(keysOf(find(query)), scan(diaryTexts(), query));
    }

    // The index is derived: removed, damaged or of another version, it is built again, and the
    // diary is untouched.
    void aLostOrDamagedIndexIsBuiltAgain_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::newRow("removed") << "remove";
        QTest::newRow("garbage") << "garbage";
        QTest::newRow("truncated") << "truncate";
        QTest::newRow("another version") << "version";
        // Found only when a search reads them: no catch-up is asked for.
        QTest::newRow("damaged pages") << "pages";
    }
    void aLostOrDamagedIndexIsBuiltAgain()
    {
        QFETCH(QString, damage);
        const QStringList before = keysOf(find("雨"));
        const QList<Entry> entries = m_db->allEntries();
        // The file may be altered only once the worker has closed it.
        m_search.reset();
        QFile file(indexPath());
        if (damage == "remove") {
            QVERIFY(file.remove());
        } else if (damage == "garbage") {
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(0);
            file.write(QByteArray(8192, '\x5a'));
            file.close();
        } else if (damage == "truncate") {
            QVERIFY(file.resize(100));
        } else if (damage == "pages") {
            SearchIndex::open(indexPath()); // checkpointed on close
            QVERIFY(file.open(QIODevice::ReadWrite));
            const qint64 size = file.size();
            // Makes sure there are pages beyond the part left intact, or nothing would be damaged.
            QVERIFY(size > 3 * 4096);
            file.seek(2 * 4096); // the header's page stays
            file.write(QByteArray(size - 2 * 4096, '\x5a'));
            file.close();
        } else {
            SearchIndex::open(indexPath()); // checkpointed on close
            QVERIFY(file.open(QIODevice::ReadWrite));
            file.seek(60); // the header's user version
            // The length is passed because the leading zero bytes would otherwise end the string
            // at once. SQLite keeps this field big-endian, so the four bytes read as 99.
            file.write(QByteArray("\0\0\0\x63", 4));
            file.close();
        }
        startSearch();
        // With its header intact the file still opens, so the damage must come to light through a
        // read. This first answer is not checked; the next find() waits for the rebuild.
        if (damage == "pages")
            find("雨"); // finds the damage: nothing, or a failure, and a build begins
        else
            m_search->catchUp();
        QCOMPARE(keysOf(find("雨")), before);
        QCOMPARE(m_db->allEntries(), entries);
    }

    // A search asked during a long build is answered between its steps, with what is indexed
    // so far, and the build tells its progress.
    void aLargeBuildRunsBesideSearches()
    {
        m_search.reset();
        // Without an index file the catch-up has to build everything, which takes long enough to
        // be met halfway.
        QFile::remove(indexPath());
        for (int i = 0; i < 3000; ++i)
            m_db->upsertEntry(entry(QStringLiteral("bulk-%1").arg(i, 5, 10, QChar(u'0')),
                                    "2025-01-01", QStringLiteral("第%1篇，下雨").arg(i)));
        startSearch();
        // Attached before the catch-up starts, so that the opening value 0 is recorded.
        QSignalSpy progress(m_search.get(), &DiarySearch::buildProgressChanged);
        m_search->catchUp();
        // Asked directly instead of through find(), which would first wait for the build to
        // finish. The count below 3000 shows that the answer came in between.
        const DiarySearch::Results early = awaitTask(m_search->find("下雨", 0, 10));
        QVERIFY(early.count < 3000);
        QVERIFY(m_search->buildProgress() >= 0);
        // -1 stands for no build running, so this waits for the end.
        QTRY_COMPARE(m_search->buildProgress(), -1);
        // The three are e1, e3 and s1. The count exceeds the helper's limit of 1000 because it
        // covers all hits, not only those returned.
        QCOMPARE(find("下雨").count, 3000 + 3); // and three of the fixture
        QList<int> seen;
        for (const auto& args : progress)
            seen << args.at(0).toInt();
        QCOMPARE(seen.first(), 0);
        QCOMPARE(seen.last(), -1);
        QVERIFY(seen.size() >= 4);
        // Progress must not go backwards. The last value is left out because the closing -1 is
        // smaller than all before it. At least four values means two or more steps between the
        // first and the last.
        QVERIFY(std::is_sorted(seen.begin(), seen.end() - 1));
    }

    // A deleted entry's words are gone from the index's files once it is removed, whether
    // they sat in a page of their own or spilled over several, and while the search is still
    // open: in the file, in its write-ahead log, in either encoding, and in the full-text
    // index's segments.
    void aDeletedEntryLeavesNoWordInTheFiles_data()
    {
        QTest::addColumn<int>("padding");
        QTest::newRow("a short entry") << 0;
        // 3000 repeats of three characters at 3 bytes each make 27000 bytes in UTF-8, far more
        // than one page of 4096 holds.
        QTest::newRow("a long entry") << 3000;
    }
    void aDeletedEntryLeavesNoWordInTheFiles()
    {
        QFETCH(int, padding);
        // Its last character is in no other text: a term of the full-text index of its own.
        const QString word = "紫藤萝瀑布qzx𠀤";
        // Searched for separately, because the full-text index stores terms and not whole texts: a
        // trace there would not contain the complete word.
        const QByteArray token = QString("𠀤").toUtf8();
        const auto traces = [&] {
            QStringList found;
            for (const char* suffix : {"", "-wal"}) {
                QFile file(indexPath() + suffix);
                // The write-ahead log need not exist, notably after the index is closed, and a
                // missing file holds no trace.
                if (!file.open(QIODevice::ReadOnly)) continue;
                const QByteArray bytes = file.readAll();
                if (bytes.contains(word.toUtf8())) found << QString("UTF-8 in ") + suffix;
                if (bytes.contains(token)) found << QString("its own term in ") + suffix;
                for (const auto order : {QSysInfo::LittleEndian, QSysInfo::BigEndian}) {
                    QByteArray utf16;
                    // Goes by UTF-16 unit, so the last character contributes both halves of its
                    // surrogate pair, as it would be stored. Both byte orders are tried.
                    for (const QChar c : word) {
                        const char16_t u = c.unicode();
                        const char hi = char(u >> 8), lo = char(u & 0xFF);
                        utf16 += order == QSysInfo::LittleEndian ? QByteArray{lo, hi}
                                                                 : QByteArray{hi, lo};
                    }
                    if (bytes.contains(utf16)) found << QString("UTF-16 in ") + suffix;
                }
            }
            return found;
        };
        const QString text = QString("雨天。").repeated(padding) + word + "，就这样。";
        m_db->upsertEntry(entry("secret", "2026-05-02", text));
        m_search->entriesWritten({"secret"});
        // Proves that the word was indexed at all; otherwise its absence later would mean nothing.
        QCOMPARE(find(word).count, 1);
        m_db->upsertEntry(entry("secret", "2026-05-02", "").copyWith(true, {.deleted = true}));
        m_search->entriesWritten({"secret"});
        QCOMPARE(find(word).count, 0);
        awaitTask(m_search->settled()); // and what the removal asked for
        // Checked with the index still open, and again after closing, because closing a database
        // can move content from the log into the file.
        QCOMPARE(traces(), QStringList{});
        m_search.reset();
        QCOMPARE(traces(), QStringList{});
        startSearch();
        QCOMPARE(keysOf(find("雨")), scan(diaryTexts(), "雨")); // the rest is kept
    }

    // A purge the app had no time for before it closed runs at the next start.
    void aPurgeLeftUndoneRunsAtTheNextStart()
    {
        find("雨");
        m_search.reset();
        {
            // Works on the index without the worker, so the purge that the removal calls for stays
            // pending. The scope closes the index before the worker opens it again.
            const std::unique_ptr<SearchIndex> index = SearchIndex::open(indexPath());
            QVERIFY(!index->purgeWanted());
            // The result counts keys that were really there, so the unknown one adds nothing.
            QCOMPARE(index->remove(QStringList{"entry-e1", "entry-never-there"}), 1);
            QVERIFY(index->purgeWanted());
        }
        // No catch-up is requested: starting the worker must be enough to run the pending purge.
        startSearch();
        find("雨");
        awaitTask(m_search->settled());
        m_search.reset();
        QVERIFY(!SearchIndex::open(indexPath())->purgeWanted());
    }

    // The index holds the diary's words: the user's alone, and emptied with the diary.
    void theIndexIsPrivateAndEmptiedWithTheDiary()
    {
        find("雨");
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(indexPath()).constData(), &st) == 0);
        // Masking with 0777 leaves out the file type bits. What remains must be read and write for
        // the owner and nothing for anyone else.
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        m_db->forgetDiary();
        m_search->clear();
        QCOMPARE(find("雨").count, 0);
        // Closed before the file is read, so that its bytes are final. The word searched for
        // occurs in several fixture texts and would show if any were left.
        m_search.reset();
        QFile file(indexPath());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(!file.readAll().contains(QString("妈妈").toUtf8()));
    }
};

// Written out instead of QTEST_MAIN, which runs a single class. The application object must exist
// first, since waiting for the worker needs an event loop.
int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    qRegisterMetaType<QList<TextRange>>();
    TestSearch search;
    TestDiarySearch diary;
    // The bitwise operator evaluates both sides, so a failure in one class does not keep the other
    // from running, and the exit code is nonzero if either fails.
    return QTest::qExec(&search, argc, argv) | QTest::qExec(&diary, argc, argv);
}

#include "tst_search.moc"
