/*
 * Runs the search index and the query splitter over a few fixed texts, each under its key. A fresh
 * index file is filled before every test function and every table row and closed afterwards, so
 * what one test changes does not reach the next. Queries are first split into folded terms; a text
 * matches when it contains all of them. The expected keys are checked twice, against a plain scan
 * of the folded texts and against the index.
 */
#include "core/db.h"
#include "core/search.h"

#include <QTemporaryDir>
#include <QTest>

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

} // namespace

// Search finds exactly what a substring scan of the folded texts finds.
class TestSearch : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir, so it is destroyed first and the index is closed before its folder is
    // deleted.
    std::unique_ptr<SearchIndex> m_index;

private slots:
    void init()
    {
        // The folder outlives the single test, so the old file has to go or replaced and added
        // texts would still be in it. On the first run there is nothing to remove, which does no
        // harm.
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
        QTest::newRow("punctuation separates and is no word")
            << "下雨，妈妈。！" << QStringList{"下雨", "妈妈"};
        // Quotes make two words one term; unquoted, the same query would give three terms.
        QTest::newRow("a quoted phrase keeps its blank")
            << "\"Hello World\" 书" << QStringList{"hello world", "书"};
        QTest::newRow("curly quotes") << "“早点睡”" << QStringList{"早点睡"};
        QTest::newRow("full width folds") << "ＡＢＣ１２" << QStringList{"abc12"};
        QTest::newRow("nothing but punctuation") << "，。！" << QStringList{};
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
        QTest::newRow("one character") << "雨" << QStringList{"e1", "e2", "e3", "s1"};
        QTest::newRow("two characters") << "妈妈" << QStringList{"e1", "e6", "s1"};
        QTest::newRow("three characters") << "下雨了" << QStringList{"e1"};
        // e3 belongs here because it ends in 下雨 written together, not because of its opening 下，雨.
        QTest::newRow("never across punctuation") << "下雨" << QStringList{"e1", "e3", "s1"};
        // Every term must occur: e3 has only 下雨 and e6 only 妈妈, so both drop out.
        QTest::newRow("words in any order") << "妈妈 下雨" << QStringList{"e1", "s1"};
        QTest::newRow("Latin regardless of case") << "HELLO" << QStringList{"e4", "e5", "e7"};
        QTest::newRow("inside a Latin word") << "ell" << QStringList{"e4", "e5", "e7"};
        QTest::newRow("full-width digits match half-width") << "１２" << QStringList{"e5", "e7"};
        // e7 has a tab between the words, which folding turns into a blank; e5 has a comma there
        // and does not match.
        QTest::newRow("a phrase as written") << "\"hello world\"" << QStringList{"e4", "e7"};
        QTest::newRow("mixed Latin and Chinese") << "world 书" << QStringList{"e4"};
        QTest::newRow("quotes in the text") << "早点睡" << QStringList{"e6"};
        QTest::newRow("nothing") << "晴天" << QStringList{};
        QTest::newRow("only punctuation") << "，" << QStringList{};
    }
    void findsWhatASubstringScanFinds()
    {
        QFETCH(QString, query);
        QFETCH(QStringList, expected);
        QStringList scanned;
        const QStringList terms = searchTerms(query);
        for (const auto& [key, text] : kTexts) {
            const QString folded = foldForSearch(text);
            // all_of is true for an empty list, so without the first condition a query of mere
            // punctuation would match every text.
            const bool all = !terms.isEmpty() &&
                             std::all_of(terms.cbegin(), terms.cend(),
                                         [&](const QString& t) { return folded.contains(t); });
            if (all) scanned << key;
        }
        QCOMPARE(scanned, expected); // the table itself says what a scan finds
        QStringList found = m_index->search(query);
        // The scan follows kTexts, which is already sorted by key; the order of the index's
        // results is not part of this check.
        found.sort();
        QCOMPARE(found, expected);
    }

    void aTextReplacedOrRemovedIsNotFound()
    {
        // One call replaces e1 and adds e9. No text in kTexts contains 晴天, so exactly these two
        // are found.
        m_index->put({{"e1", "晴天"}, {"e9", "新的一篇，晴天"}});
        QCOMPARE(m_index->search("晴天").size(), 2);
        m_index->remove("e9");
        // Only the old text of e1 had 下雨了, so a hit here would mean that replacing left old terms
        // behind.
        QVERIFY(!m_index->search("下雨了").contains("e1"));
        QCOMPARE(m_index->search("晴天"), QStringList{"e1"});
        m_index->remove("e1");
        // Removing an unknown key must pass quietly.
        m_index->remove("never-there");
        QVERIFY(m_index->search("晴天").isEmpty());
        // Closes the index before the same file is opened again, so the next search, which finds
        // e4 and e7, reads what was stored.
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
        file.close();
        // Opening must already throw, rather than the first search.
        QVERIFY_THROWS_EXCEPTION(DbError, SearchIndex::open(path));
    }
};

// Runs the tests with a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TestSearch)
#include "tst_search.moc"
