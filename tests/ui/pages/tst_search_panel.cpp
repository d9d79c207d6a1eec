#include "ui/pages/search_panel.h"

#include "core/search/search.h"
#include "core/store/store.h"
#include "support/stand_in.h"
#include "ui/app/book_shell.h"
#include "ui/app/responsive_home.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/search_results_model.h"
#include "ui/pages/timeline_page.h"
#include "ui/pages/timeline_row.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextLayout>
#include <QVBoxLayout>

using namespace velloria;
using namespace velloria::test;

// The search over the timeline driven as a user drives it, with the real store and its search
// on a temporary diary, and the stand-in server.
class TestSearchPanel : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<StandIn> m_server;
    std::unique_ptr<DiaryStore> m_store;
    std::unique_ptr<QWidget> m_window;
    PageStack* m_stack = nullptr;
    QPointer<TimelinePage> m_page;

    QString dbPath() const
    {
        return m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction()));
    }
    // `count` entries on the server, one a day back from 2026-11-30, pulled by the first sync.
    void seed(int count)
    {
        Json entries = Json::array();
        for (int i = 0; i < count; ++i) {
            const QString date = QDate(2026, 11, 30).addDays(-i).toString(Qt::ISODate);
            entries.push_back({{"id", QString("e%1").arg(i, 5, 10, QChar('0')).toStdString()},
                               {"entry_date", date.toStdString()},
                               {"title", QString("第%1篇").arg(i).toStdString()},
                               {"text", "正文"},
                               {"created_at", (date + "T20:00:00.000").toStdString()},
                               {"updated_at", (date + "T20:00:00.000").toStdString()}});
        }
        m_server->signIn();
        m_server->db().importEntries(StandIn::kPhone, entries);
    }
    // The store signed in and synced, and an empty window for the pages.
    void open()
    {
        m_store = signedInStore(*m_server, dbPath());
        QVERIFY(spinUntil([&] { return !m_store->syncing(); }));
        m_window = std::make_unique<QWidget>();
        m_window->resize(360, 600);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QApplication::setActiveWindow(m_window.get());
    }
    QWidget* top() const { return m_stack->currentWidget(); }
    IconButton* iconButton(const QString& tooltip) const
    {
        for (IconButton* b : m_page->findChildren<IconButton*>())
            if (b->toolTip() == tooltip) return b;
        return nullptr;
    }

    // The store signed in with its search, synced, and the diary's home in a window of the
    // book's width or a narrow one; none when the window never shows.
    ResponsiveHome* openHome(bool book)
    {
        m_store = signedInStore(*m_server, dbPath());
        m_store->useSearch(std::make_shared<DiarySearch>(dbPath() + ".search", dbPath()));
        if (!spinUntil([&] { return !m_store->syncing(); })) return nullptr;
        m_window = std::make_unique<QWidget>();
        m_window->resize(book ? QSize(1000, 700) : QSize(360, 700));
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_stack = new PageStack;
        auto* home = new ResponsiveHome(*m_store);
        m_stack->push(home);
        layout->addWidget(m_stack);
        m_window->show();
        if (!QTest::qWaitForWindowExposed(m_window.get())) return nullptr;
        QApplication::setActiveWindow(m_window.get());
        return home;
    }
    // The timeline page `home` shows, alone or in the book.
    static TimelinePage* timelineOf(ResponsiveHome* home)
    {
        auto* shell = qobject_cast<BookShell*>(home->current());
        return shell ? shell->timeline() : qobject_cast<TimelinePage*>(home->current());
    }

private slots:
    void initTestCase() { applyPaperTheme(*qApp); }
    // The server's today is fixed, so that the summaries it writes are the same on any day.
    void init()
    {
        m_server = std::make_unique<StandIn>([] { return QDate(2026, 12, 17); });
    }
    void cleanup()
    {
        if (m_store) spinUntil([&] { return !m_store->syncing(); }); // no request left open
        m_window.reset();
        m_store.reset();
        m_server.reset();
    }

    // Search over the timeline, in both layouts: typing finds what a scan of the diary finds,
    // newest first with the hits marked; nothing found says so; Esc shows the timeline where it
    // was; a result opens with its hit marked until the user types.
    void search_data()
    {
        QTest::addColumn<bool>("book");
        QTest::newRow("narrow") << false;
        QTest::newRow("book") << true;
    }
    void search()
    {
        QFETCH(bool, book);
        // Forty entries, every third with rain in it, one of them far down its text.
        Json entries = Json::array();
        for (int i = 0; i < 40; ++i) {
            const QString date = QDate(2026, 11, 30).addDays(-i).toString(Qt::ISODate);
            QString text = QString("第%1篇，").arg(i);
            if (i == 3) text += QString("很长的一天。").repeated(60);
            if (i % 3 == 0) text += "今天下雨了，没带伞。";
            entries.push_back({{"id", QString("e%1").arg(i, 5, 10, QChar('0')).toStdString()},
                               {"entry_date", date.toStdString()},
                               {"text", text.toStdString()},
                               {"created_at", (date + "T20:00:00.000").toStdString()},
                               {"updated_at", (date + "T20:00:00.000").toStdString()}});
        }
        m_server->signIn();
        m_server->db().importEntries(StandIn::kPhone, entries);
        ResponsiveHome* home = openHome(book);
        QVERIFY(home);
        auto* shell = qobject_cast<BookShell*>(home->current());
        QCOMPARE(shell != nullptr, book);
        m_page = timelineOf(home);

        // The timeline scrolled, a row current: what Esc must come back to.
        m_page->list()->setFocus();
        m_page->list()->setCurrentIndex(m_page->model()->index(12));
        m_page->list()->verticalScrollBar()->setValue(5 * 78 + 20);
        const int scrolled = m_page->list()->verticalScrollBar()->value();
        QVERIFY(scrolled > 0);

        // The magnifier opens the field, with the keyboard in it.
        IconButton* magnifier = iconButton("搜索");
        QVERIFY(magnifier && magnifier->isVisible());
        magnifier->click();
        QVERIFY(m_page->searchOpen());
        QCOMPARE(QApplication::focusWidget(), m_page->searchField());
        const auto type = [&](const QString& text) {
            m_page->searchField()->clear();
            QInputMethodEvent typed;
            typed.setCommitString(text);
            QApplication::sendEvent(m_page->searchField(), &typed);
        };

        // What a scan of the diary finds, entries and summaries, newest first.
        QStringList expected;
        for (const TimelineItem& item : m_store->timeline()) {
            const QString text = item.entry() ? m_store->entryById(item.entry()->id)->text
                                              : m_store->summaryById(item.summary()->id)->content;
            if (text.contains("下雨")) expected << TimelineRow::keyOf(item);
        }
        QVERIFY(expected.size() >= 14);
        type("下雨");
        QVERIFY(spinUntil([&] {
            return m_page->searchSummary()->text() == QString("找到 %1 篇").arg(expected.size());
        }));
        SearchResultsModel* results = m_page->results();
        QStringList keys;
        for (int row = 0; row < results->rowCount(); ++row)
            keys << results->index(row).data(TimelineRow::KeyRole).toString();
        QCOMPARE(keys, expected);
        // Each row's second line marks the hit, even far down a long text, and is read out.
        for (int row = 0; row < results->rowCount(); ++row) {
            const QModelIndex index = results->index(row);
            const QString line = index.data(TimelineRow::SecondLineRole).toString();
            const QVariantList marks = index.data(TimelineRow::MarksRole).toList();
            QVERIFY2(!marks.isEmpty(), qPrintable(line));
            const QPoint mark = marks.first().toPoint();
            QCOMPARE(line.mid(mark.x(), mark.y()), "下雨");
            QCOMPARE(index.data(Qt::AccessibleTextRole).toString(),
                     index.data(TimelineRow::TitleRole).toString() + "，" +
                         QString(line).replace(" · ", "，"));
        }
        QVERIFY(m_page->resultsList()->isVisible());
        QVERIFY(!m_page->list()->isVisible());

        // Searches that overlap (the index changing under a sync, typing on): only the last
        // one shows, the others are dropped as they come back.
        for (int i = 0; i < 5; ++i)
            emit m_store->search()->indexChanged();
        type("下");
        QTest::qWait(SearchPanel::kSearchDelayMs + 20);
        type("下雨");
        for (int i = 0; i < 5; ++i)
            emit m_store->search()->indexChanged();
        QVERIFY(spinUntil([&] {
            return m_page->searchSummary()->text() == QString("找到 %1 篇").arg(expected.size());
        }));
        QTest::qWait(50);

        type("下雨 晴天");
        QVERIFY(spinUntil([&] {
            return m_page->searchSummary()->text() == "没有找到「\u2068下雨 晴天\u2069」";
        }));
        QCOMPARE(results->rowCount(), 0);

        // Esc: the timeline as it was.
        QTest::keyClick(m_page->searchField(), Qt::Key_Escape);
        QVERIFY(!m_page->searchOpen());
        QVERIFY(m_page->list()->isVisible());
        QCOMPARE(m_page->list()->verticalScrollBar()->value(), scrolled);
        QCOMPARE(m_page->list()->currentIndex().row(), 12);
        QCOMPARE(QApplication::focusWidget(), m_page->list());

        // Open again: the words are kept and selected; Enter goes to the results, Enter opens.
        m_page->openSearch();
        QCOMPARE(m_page->searchField()->selectedText(), "下雨 晴天");
        type("没带伞");
        QVERIFY(spinUntil([&] { return results->rowCount() > 0; }));
        QTest::keyClick(m_page->searchField(), Qt::Key_Return);
        QCOMPARE(QApplication::focusWidget(), m_page->resultsList());
        QCOMPARE(m_page->resultsList()->currentIndex().row(), 0);
        QTest::keyClick(m_page->resultsList(), Qt::Key_Down);
        const QString opened =
            m_page->resultsList()->currentIndex().data(TimelineRow::KeyRole).toString();
        QTest::keyClick(m_page->resultsList(), Qt::Key_Return);
        auto* page = qobject_cast<EntryPage*>(book ? shell->rightPage() : top());
        QVERIFY(page);
        QCOMPARE("entry-" + page->entry().id, opened);
        const QList<QTextEdit::ExtraSelection> marks = page->textField()->extraSelections();
        QCOMPARE(marks.size(), 1);
        QCOMPARE(marks.first().cursor.selectedText(), "没带伞");
        // Typing ends the marks.
        page->textField()->setFocus();
        QInputMethodEvent typed;
        typed.setCommitString("晴");
        QApplication::sendEvent(page->textField(), &typed);
        QVERIFY(page->textField()->extraSelections().isEmpty());

        // The page closed, the keyboard is back on the results; Esc there goes to the field.
        page->exitPage();
        QVERIFY(spinUntil([&] { return QApplication::focusWidget() == m_page->resultsList(); }));
        QCOMPARE(m_page->resultsList()->currentIndex().data(TimelineRow::KeyRole).toString(),
                 opened);
        QTest::keyClick(m_page->resultsList(), Qt::Key_Escape);
        QCOMPARE(QApplication::focusWidget(), m_page->searchField());
        QVERIFY(m_page->searchOpen());

        // Across the width rule the search stays open, with its words and what they find.
        const int found = results->count();
        m_window->resize(book ? QSize(360, 700) : QSize(1000, 700));
        TimelinePage* other = nullptr;
        QVERIFY(spinUntil([&] {
            other = timelineOf(home);
            return other && other != m_page && other->searchOpen() &&
                   other->searchField()->text() == "没带伞" && other->results()->count() == found;
        }));
        QVERIFY(other->resultsList()->isVisible());
    }

    // The keyboard goes as the page reads, with the search open: the title bar's buttons, the
    // field, then the rows its words found (or the timeline's while it is empty).
    void tabGoesAsThePageReads_data()
    {
        QTest::addColumn<bool>("book");
        QTest::addColumn<QString>("words");
        QTest::newRow("narrow, an empty field: the timeline") << false << "";
        QTest::newRow("narrow, words: what they find") << false << "第1篇";
        QTest::newRow("book, an empty field: the timeline") << true << "";
        QTest::newRow("book, words: what they find") << true << "第1篇";
    }
    void tabGoesAsThePageReads()
    {
        QFETCH(bool, book);
        QFETCH(QString, words);
        seed(5);
        ResponsiveHome* home = openHome(book);
        QVERIFY(home);
        TimelinePage* page = timelineOf(home);
        QVERIFY(page);

        page->openSearch();
        QTRY_COMPARE(QApplication::focusWidget(), page->searchField());
        if (!words.isEmpty()) {
            page->searchField()->setText(words); // typed through an input method
            QTRY_VERIFY(page->resultsList()->isVisible() && page->results()->count() > 0);
        }
        QWidget* rows = words.isEmpty() ? static_cast<QWidget*>(page->list()) : page->resultsList();
        QTest::keyClick(page->searchField(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), rows);
        QTest::keyClick(rows, Qt::Key_Backtab);
        QTRY_COMPARE(QApplication::focusWidget(), page->searchField());
        QTest::keyClick(page->searchField(), Qt::Key_Backtab);
        auto* button = qobject_cast<IconButton*>(QApplication::focusWidget());
        QVERIFY(button && page->isAncestorOf(button)); // the title bar's
    }

    // A build of the index runs beside the search: the field and the count line tell how far
    // it is, and what it has indexed so far is found.
    void searchWhileTheIndexIsBuilt()
    {
        Json entries = Json::array();
        for (int i = 0; i < 2000; ++i) {
            const QString date = QDate(2026, 11, 30).addDays(-i / 4).toString(Qt::ISODate);
            entries.push_back({{"id", QString("e%1").arg(i, 5, 10, QChar('0')).toStdString()},
                               {"entry_date", date.toStdString()},
                               {"text", QString("第%1篇，下雨").arg(i).toStdString()},
                               {"created_at", (date + "T20:00:00.000").toStdString()},
                               {"updated_at", (date + "T20:00:00.000").toStdString()}});
        }
        m_server->signIn();
        m_server->db().importEntries(StandIn::kPhone, entries);
        open();
        m_store->useSearch(std::make_shared<DiarySearch>(dbPath() + ".search", dbPath()));
        auto* page = new TimelinePage(*m_store, false);
        m_window->layout()->addWidget(page);
        page->show();
        page->openSearch();
        page->searchField()->setText("下雨");
        QVERIFY(spinUntil([&] { return m_store->search()->buildProgress() >= 0; }));
        const QString building = SearchPanel::kIndexing.arg(m_store->search()->buildProgress());
        QCOMPARE(page->searchField()->placeholderText(), building);
        QVERIFY(spinUntil([&] { return page->searchSummary()->text().contains("正在建立索引"); }));
        // Every entry once built (and the stand-in's summaries, which quote them).
        QVERIFY(spinUntil([&] { return m_store->search()->buildProgress() < 0; }, 20000));
        QVERIFY(spinUntil([&] { return page->results()->count() >= 2000; }));
        QCOMPARE(page->searchSummary()->text(),
                 QString("找到 %1 篇")
                     .arg(QLocale(QLocale::Chinese).toString(page->results()->count())));
        QCOMPARE(page->searchField()->placeholderText(), SearchPanel::kSearchHint);
    }

    // The count line echoes the words typed as they are: as plain text, and isolated, so that
    // a direction mark among them turns neither the line nor its brackets around.
    void theEchoedWordsStandApart_data()
    {
        QTest::addColumn<QString>("query");
        QTest::addColumn<QString>("echoed");
        QTest::newRow("right-to-left override") << "\u202E风雨"
                                                << "\u2068\u202E风雨\u2069";
        QTest::newRow("an isolate closed that never opened") << "\u2069\u202E风雨"
                                                             << "\u2068\u202E风雨\u2069";
        QTest::newRow("an isolate left open") << "\u2067风雨"
                                              << "\u2068\u2067风雨\u2069\u2069";
        QTest::newRow("Hebrew") << "שלום 雨"
                                << "\u2068שלום 雨\u2069";
        QTest::newRow("tags") << "<b>风雨</b><br>"
                              << "\u2068<b>风雨</b><br>\u2069";
    }
    void theEchoedWordsStandApart()
    {
        QFETCH(QString, query);
        QFETCH(QString, echoed);
        seed(1);
        open();
        m_store->useSearch(std::make_shared<DiarySearch>(dbPath() + ".search", dbPath()));
        auto* page = new TimelinePage(*m_store, false);
        m_window->layout()->addWidget(page);
        page->show();
        page->openSearch();
        page->searchField()->setText(query);
        const QString line = "没有找到「" + echoed + "」";
        QVERIFY(spinUntil([&] { return page->searchSummary()->text() == line; }));
        // What is shown and read out: the words typed, tags and all.
        QCOMPARE(
            QAccessible::queryAccessibleInterface(page->searchSummary())->text(QAccessible::Name),
            line);
        // Laid out, the closing bracket is drawn last, left to right, at the line's end.
        QTextLayout layout(line, page->searchSummary()->font());
        layout.beginLayout();
        QTextLine row = layout.createLine();
        row.setLineWidth(10000);
        layout.endLayout();
        QVERIFY(row.cursorToX(line.size() - 1) < row.cursorToX(line.size()));
        QCOMPARE(row.cursorToX(line.size()), row.naturalTextWidth());
    }
};

QTEST_MAIN(TestSearchPanel)
#include "tst_search_panel.moc"
