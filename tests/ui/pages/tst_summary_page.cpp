#include "ui/pages/summary_page.h"

#include "core/store/store.h"
#include "support/page_host.h"
#include "support/stand_in.h"
#include "support/store_probe.h"
#include "support/widget_probe.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTextLayout>
#include <QTextList>
#include <QVBoxLayout>

using namespace velloria;
using namespace velloria::test;
using server::Fault;
using Kind = server::Fault::Kind;
using namespace std::chrono_literals;

// The summary page driven through its controls, with the real store and the stand-in server,
// whose "today" lies after the week of 2024-04-29.
class TestSummaryPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<StandIn> m_server;
    std::unique_ptr<DiaryStore> m_store;
    std::unique_ptr<QWidget> m_window;
    QPointer<SummaryPage> m_page;
    BookStandIn m_book;

    void open()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(524, 700);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_page = new SummaryPage(*m_store, "week", "2024-W18", true);
        m_book.hold(m_page);
        layout->addWidget(m_page);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QApplication::setActiveWindow(m_window.get());
    }
    // Writes an entry in the week on the server, through the store's account.
    void writeInTheWeek(const QString& text)
    {
        Entry e = Entry::empty("2024-05-01");
        e.id = "w1";
        await(StoreProbe::api(*m_store)->putEntry(e.copyWith(true, {.text = text})));
    }
    // The server answers the week's summary with `content`, once.
    void serveSummary(const std::string& content)
    {
        const Json summary{{"id", "h"},
                           {"period_type", "week"},
                           {"period_key", "2024-W18"},
                           {"start_date", "2024-04-29"},
                           {"end_date", "2024-05-05"},
                           {"title", "周总结"},
                           {"content", content},
                           {"stale", false},
                           {"seq", 1}};
        m_server->fail({.path = "/api/summaries/*", .status = 200, .body = summary.dump()});
    }
    bool shows(const QString& text) const
    {
        for (QLabel* l : m_page->findChildren<QLabel*>())
            if (l->isVisible() && l->text() == text) return true;
        return false;
    }
    QPushButton* regenerate() const
    {
        for (QPushButton* b : m_page->findChildren<QPushButton*>())
            if (b->isVisible()) return b;
        return nullptr;
    }
    QTextEdit* view() const
    {
        for (QTextEdit* v : m_page->findChildren<QTextEdit*>())
            if (v->isVisible()) return v;
        return nullptr;
    }
    QStringList messages() const { return bottomMessages(m_window.get()); }

private slots:
    void initTestCase() { applyPaperTheme(*qApp); }
    void init()
    {
        m_server = std::make_unique<StandIn>([] { return QDate(2024, 12, 16); });
        m_store = signedInStore(*m_server,
                                m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction())));
        spinUntil([&] { return !m_store->syncing(); });
        m_book.closed = 0;
    }
    void cleanup()
    {
        m_window.reset();
        m_store.reset();
        m_server.reset();
    }

    void failures_data();
    void failures();
    void waitsWhileTheSummaryIsWritten();
    void freshSummaryHasNoRegeneration();
    void staleSummaryRegenerates();
    void failedRegenerationKeepsTheOldText();
    void hostileSummaryIsOnlyText();
    void markdownStyles();
    void answersAfterThePageWentChangeNothing();
    void listMarkersStandClearOfTheText();
    void theKeyboardReadsTheSummary();
};

void TestSummaryPage::failures_data()
{
    QTest::addColumn<int>("status"); // 0: the connection drops
    QTest::addColumn<QString>("text");
    QTest::newRow("no entries in the period: 404") << 404 << SummaryPage::kNothingToSum;
    QTest::newRow("500") << 500 << SummaryPage::kLoadFailed;
    QTest::newRow("401") << 401 << SummaryPage::kLoadFailed;
    QTest::newRow("no connection") << 0 << SummaryPage::kLoadFailed;
}

void TestSummaryPage::failures()
{
    QFETCH(int, status);
    QFETCH(QString, text);
    if (status == 0)
        m_server->fail({.path = "/api/summaries/*", .kind = Kind::Drop});
    else if (status != 404) // the stand-in answers 404 itself: the week has no entries
        m_server->fail({.path = "/api/summaries/*", .status = status, .body = "nein"});
    open();
    QVERIFY(spinUntil([&] { return shows(text); }));
    QVERIFY(!shows("nein"));
}

void TestSummaryPage::waitsWhileTheSummaryIsWritten()
{
    writeInTheWeek("五月一日");
    m_server->fail({.path = "/api/summaries/*", .kind = Kind::Delay, .delay = 600ms});
    open();
    QVERIFY(shows(SummaryPage::kWriting));
    QVERIFY(m_page->findChild<Spinner*>());
    spinUntil([] { return false; }, 300);
    QVERIFY(shows(SummaryPage::kWriting)); // for as long as the request lasts
    QVERIFY(spinUntil([&] { return shows("2024-04-29 ~ 2024-05-05"); }));
    QVERIFY(!m_page->findChild<Spinner*>() || !m_page->findChild<Spinner*>()->isVisible());
}

void TestSummaryPage::freshSummaryHasNoRegeneration()
{
    writeInTheWeek("五月一日");
    open();
    QVERIFY(spinUntil([&] { return view() != nullptr; }));
    QVERIFY(!shows("内容已更新，总结可能过时"));
    QVERIFY(!regenerate());
    QVERIFY(view()->toPlainText().contains("五月一日"));
}

void TestSummaryPage::staleSummaryRegenerates()
{
    writeInTheWeek("五月一日");
    await(m_store->loadSummary("week", "2024-W18"));
    writeInTheWeek("改写过的五月一日"); // the summary is out of date now
    open();
    QVERIFY(spinUntil([&] { return shows("内容已更新，总结可能过时"); }));
    m_server->fail({.path = "/api/summaries/*", .kind = Kind::Delay, .delay = 400ms});
    regenerate()->click();
    QCOMPARE(regenerate()->text(), "生成中…");
    QVERIFY(!regenerate()->isEnabled());
    QVERIFY(spinUntil([&] { return !shows("内容已更新，总结可能过时"); }));
    QVERIFY(!regenerate());
    QVERIFY(view()->toPlainText().contains("改写过的五月一日"));
    QCOMPARE(m_server->requests().filter("/regenerate").size(), 1);
}

void TestSummaryPage::failedRegenerationKeepsTheOldText()
{
    writeInTheWeek("五月一日");
    await(m_store->loadSummary("week", "2024-W18"));
    writeInTheWeek("改写过的五月一日");
    open();
    QVERIFY(spinUntil([&] { return regenerate() != nullptr; }));
    const QString before = view()->toPlainText();
    m_server->fail({.path = "/api/summaries/week/2024-W18/regenerate", .status = 500});
    regenerate()->click();
    QVERIFY(spinUntil([&] { return messages().contains(SummaryPage::kRegenerateFailed); }));
    QCOMPARE(regenerate()->text(), "重新生成");
    QVERIFY(regenerate()->isEnabled());
    QCOMPARE(view()->toPlainText(), before);
}

// The summary's text comes from a server: raw HTML stays text, images are loaded from nowhere,
// links lead nowhere.
void TestSummaryPage::hostileSummaryIsOnlyText()
{
    const std::string image = m_server->url().toStdString() + "/leak.png";
    serveSummary("## 一周\n\n<b>粗</b><script>x()</script>\n\n"
                 "<img src=\"" +
                 image + "\">\n\n![远程](" + image +
                 ")\n\n![本地](file:///etc/hostname)\n\n"
                 "[点我](https://evil.example/)");
    open();
    QVERIFY(spinUntil([&] { return view() != nullptr; }));
    spinUntil([] { return false; }, 300);
    const QString plain = view()->toPlainText();
    QVERIFY2(plain.contains("<b>粗</b>"), qPrintable(plain));
    QVERIFY(plain.contains("<script>"));
    QVERIFY(!m_server->requests().join('\n').contains("leak.png"));
    QTextDocument* doc = view()->document();
    QVERIFY(doc->resource(QTextDocument::ImageResource, QUrl("file:///etc/hostname")).isNull());
    QVERIFY(
        doc->resource(QTextDocument::ImageResource, QUrl(QString::fromStdString(image))).isNull());
    QCOMPARE(view()->textInteractionFlags(), Qt::NoTextInteraction);
}

void TestSummaryPage::markdownStyles()
{
    SummaryDocument doc;
    doc.setSummary("## 本周\n\n今天很好。\n");
    const QTextBlock heading = doc.begin();
    QCOMPARE(heading.blockFormat().headingLevel(), 2);
    const QTextCharFormat h = heading.begin().fragment().charFormat();
    QCOMPARE(h.foreground().color(), QColor(0xFF8C6D4F));
    QCOMPARE(h.font().pixelSize(), 18);
    QVERIFY(h.font().bold());
    const QTextBlock paragraph = heading.next();
    QCOMPARE(paragraph.text(), "今天很好。");
    // 1.8 times the font size, not 1.8 times the CJK face's own, larger, line spacing.
    QCOMPARE(paragraph.blockFormat().lineHeight(), 16 * 1.8);
    QCOMPARE(paragraph.blockFormat().lineHeightType(), int(QTextBlockFormat::FixedHeight));
    QCOMPARE(doc.defaultFont().pixelSize(), 16);
    QCOMPARE(doc.documentMargin(), 16.0);

    // List items are spaced as the body's lines, without the importer's own margins.
    SummaryDocument list;
    list.setSummary("- 一\n- 二\n");
    for (QTextBlock item = list.begin(); item.isValid(); item = item.next()) {
        QVERIFY(item.textList());
        QCOMPARE(item.blockFormat().lineHeight(), 16 * 1.8);
        QCOMPARE(item.blockFormat().topMargin() + item.blockFormat().bottomMargin(), 0.0);
    }
}

void TestSummaryPage::answersAfterThePageWentChangeNothing()
{
    writeInTheWeek("五月一日");
    m_server->fail({.path = "/api/summaries/*", .kind = Kind::Delay, .delay = 300ms});
    open();
    auto* back = m_page->findChild<IconButton*>();
    QCOMPARE(back->toolTip(), "返回");
    back->setFocus();
    QTest::keyClick(back, Qt::Key_Escape); // Esc leaves as the back button does
    QCOMPARE(m_book.closed, 1);
    delete m_page;
    spinUntil([] { return false; }, 600);
    QVERIFY(m_store->summaries().size() >= 1); // the store kept what arrived; the page is gone
}

QTEST_MAIN(TestSummaryPage)
// Each list marker stands half an em clear of its text (Qt's own stand a CJK space's hair away),
// and a bullet sits on the middle of the ideographs beside it, on every line of a list.
void TestSummaryPage::listMarkersStandClearOfTheText()
{
    serveSummary("今天很好。\n\n- 周一去了公园\n- 周三读完了一本书\n  - 嵌套的一条\n\n"
                 "1. 第一\n2. 第二\n");
    open();
    QVERIFY(spinUntil([&] { return view() != nullptr; }));
    spinUntil([] { return false; }, 300);
    // The text's own layer: the viewport is transparent over the page's paper.
    QImage shot(view()->viewport()->size(), QImage::Format_RGB32);
    shot.fill(Qt::white);
    {
        QPainter paper(&shot);
        paper.drawPixmap(0, 0, view()->viewport()->grab());
    }
    const QPoint scroll(view()->horizontalScrollBar()->value(),
                        view()->verticalScrollBar()->value());
    // The ink's bounding box inside `area`: pixels much darker than the paper.
    auto ink = [&](QRect area) {
        QRect box;
        area = area.intersected(shot.rect());
        for (int y = area.top(); y <= area.bottom(); ++y)
            for (int x = area.left(); x <= area.right(); ++x)
                if (qGray(shot.pixel(x, y)) < 150) box |= QRect(x, y, 1, 1);
        return box;
    };
    int items = 0;
    for (QTextBlock block = view()->document()->begin(); block.isValid(); block = block.next()) {
        if (!block.textList()) continue;
        ++items;
        const QTextLine line = block.layout()->lineAt(0);
        const QPointF at = block.layout()->position() + line.position() - scroll;
        const int left = qRound(at.x());
        const QRect band(0, qFloor(at.y()), shot.width(), qCeil(line.height()));
        const QRect marker = ink(QRect(band.left(), band.top(), left - 1, band.height()));
        const QRect glyph = ink(QRect(left, band.top(), 16, band.height()));
        QVERIFY2(marker.isValid() && glyph.isValid(), qPrintable(block.text()));
        QVERIFY2(marker.right() >= left - 16, qPrintable(block.text())); // beside the text
        const int gap = glyph.left() - marker.right() - 1;
        QVERIFY2(gap >= 6 && gap <= 10,
                 qPrintable(QString("%1: %2 px").arg(block.text()).arg(gap)));
        if (block.text().startsWith("第")) continue; // numbers stand on the baseline
        const qreal off =
            (marker.top() + marker.height() / 2.0) - (glyph.top() + glyph.height() / 2.0);
        QVERIFY2(qAbs(off) <= 1, qPrintable(QString("%1: %2 px off").arg(block.text()).arg(off)));
    }
    QCOMPARE(items, 5);
}

// Given the keyboard while the summary loads, the page holds it on its back button and hands
// it to the text when the text comes; there the keys scroll, and a click takes no focus.
void TestSummaryPage::theKeyboardReadsTheSummary()
{
    writeInTheWeek("五月一日");
    m_server->fail({.path = "/api/summaries/*", .kind = Kind::Delay, .delay = 300ms});
    open();
    m_page->setFocus(Qt::OtherFocusReason);
    QCOMPARE(QApplication::focusWidget(), m_page->findChild<TitleBar*>()->backButton());
    QVERIFY(spinUntil([&] { return view() != nullptr; }));
    QCOMPARE(QApplication::focusWidget(), view());
    QCOMPARE(QAccessible::queryAccessibleInterface(view())->text(QAccessible::Name),
             m_store->summaries().front().title);

    // A long one: Tab from the back button, and the keys scroll it.
    QStringList lines;
    for (int i = 1; i <= 80; ++i)
        lines << QString("第%1段，这一周的事。").arg(i);
    serveSummary(lines.join("\n\n").toStdString());
    open();
    QVERIFY(spinUntil([&] { return view() != nullptr; }));
    auto* back = m_page->findChild<TitleBar*>()->backButton();
    back->setFocus(Qt::OtherFocusReason);
    QTest::keyClick(back, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), view());
    QScrollBar* bar = view()->verticalScrollBar();
    QVERIFY(bar->maximum() > 0);
    QTest::keyClick(view(), Qt::Key_PageDown);
    QVERIFY(bar->value() > 0);
    QTest::keyClick(view(), Qt::Key_End);
    QCOMPARE(bar->value(), bar->maximum());
    QTest::keyClick(view(), Qt::Key_Up);
    QVERIFY(bar->value() < bar->maximum());
    QTest::keyClick(view(), Qt::Key_Home);
    QCOMPARE(bar->value(), 0);

    // Back by Shift+Tab; a click on the text leaves the focus where it is.
    QTest::keyClick(view(), Qt::Key_Backtab, Qt::ShiftModifier);
    QCOMPARE(QApplication::focusWidget(), back);
    QTest::mouseClick(view()->viewport(), Qt::LeftButton, {}, QPoint(40, 40));
    QCOMPARE(QApplication::focusWidget(), back);
}

#include "tst_summary_page.moc"
