#include "ui/app/book_shell.h"

#include "core/store/store.h"
#include "support/stand_in.h"
#include "support/store_probe.h"
#include "support/widget_probe.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/summary_page.h"
#include "ui/pages/timeline_page.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/paper_page.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace velloria;
using namespace velloria::test;

// The book: the timeline on the left, the page opened from it on the right, driven by clicks.
class TestBookShell : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<StandIn> m_server;
    std::unique_ptr<DiaryStore> m_store;
    std::unique_ptr<BookShell> m_book;

    QString dbPath() const
    {
        return m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction()));
    }
    TimelinePage* left() const { return m_book->timeline(); }
    int rowOf(const QString& key) const { return left()->model()->rowOfKey(key); }
    void clickRow(int row)
    {
        const QRect r = left()->list()->visualRect(left()->model()->index(row));
        QTest::mouseClick(left()->list()->viewport(), Qt::LeftButton, {}, r.center());
    }
    void clickEntry(const QString& id) { clickRow(rowOf("entry-" + id)); }
    IconButton* leftButton(const QString& tooltip) const
    {
        for (IconButton* b : left()->findChildren<IconButton*>())
            if (b->toolTip() == tooltip) return b;
        return nullptr;
    }
    template <typename T> T* right() const { return qobject_cast<T*>(m_book->rightPage()); }
    QPushButton* rightButton(const QString& text) const
    {
        for (QPushButton* b : m_book->rightPage()->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    bool showsEmptySheet() const
    {
        if (m_book->rightKey() != "empty" || !right<PaperPage>()) return false;
        for (QLabel* l : m_book->rightPage()->findChildren<QLabel*>())
            if (l->text() == BookShell::kEmptySheet && l->isVisible()) return true;
        return false;
    }
    Entry stored(const QString& text)
    {
        return await(m_store->saveEntry(Entry::empty("2026-12-01"), false, text));
    }

private slots:
    void initTestCase() { applyPaperTheme(*qApp); }
    void init()
    {
        m_server = std::make_unique<StandIn>([] { return QDate(2026, 12, 17); });
        m_store = signedInStore(*m_server, dbPath());
        QVERIFY(spinUntil([&] { return !m_store->syncing(); }));
        m_book = std::make_unique<BookShell>(*m_store);
        m_book->resize(1000, 700);
        m_book->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_book.get()));
        QApplication::setActiveWindow(m_book.get());
    }
    void cleanup()
    {
        spinUntil([&] { return !m_store->syncing(); }); // no request left for the server to end
        m_book.reset();
        m_store.reset();
        m_server.reset();
    }

    void layout()
    {
        QVERIFY(showsEmptySheet());
        QCOMPARE(left()->width(), 360);
        QCOMPARE(m_book->rightPage()->x(), 360 + 16);
        QCOMPARE(m_book->rightPage()->width(), 1000 - 376);
        // The spine: the book's background with its line down the middle.
        const QImage shot = m_book->grab().toImage();
        QCOMPARE(shot.pixel(360 + 2, 300), roleColor(ColorRole::Desk));
        const QColor line = shot.pixelColor(360 + 8, 300);
        QVERIFY2(line != QColor(roleColor(ColorRole::Desk)) && line.red() > 200,
                 qPrintable(line.name()));
        QCOMPARE(shot.pixel(360 + 13, 300), roleColor(ColorRole::Desk));
    }

    void openingAndReplacing()
    {
        const Entry first = stored("第一篇");
        const Entry second = stored("第二篇");

        clickEntry(first.id);
        QCOMPARE(m_book->rightKey(), "entry-" + first.id);
        QCOMPARE(right<EntryPage>()->textField()->toPlainText(), "第一篇");
        right<EntryPage>()->textField()->setText("第一篇，改了一半");

        // The same row again keeps the page and what was typed.
        QPointer<QWidget> page = m_book->rightPage();
        clickEntry(first.id);
        QCOMPARE(m_book->rightPage(), page.data());
        QCOMPARE(right<EntryPage>()->textField()->toPlainText(), "第一篇，改了一半");

        // Another entry replaces it; the typing is dropped, not stored.
        clickEntry(second.id);
        QCOMPARE(m_book->rightKey(), "entry-" + second.id);
        QCOMPARE(right<EntryPage>()->textField()->toPlainText(), "第二篇");
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!page); // gone, with its state
        QCOMPARE(StoreProbe::db(*m_store)->entryById(first.id)->text, "第一篇");

        // The gear replaces the entry; closing the settings leaves the sheet empty.
        leftButton("设置")->click();
        QVERIFY(right<SettingsPage>());
        QCOMPARE(m_book->rightKey(), "settings");
        m_book->rightPage()->findChild<TitleBar*>()->backButton()->click();
        QVERIFY(showsEmptySheet());

        // A summary opens on the right page under its own key.
        int summaryRow = -1;
        QVERIFY(spinUntil([&] { // the week of the entries is summed up once they reach the server
            for (int row = 0; row < left()->model()->rowCount() && summaryRow < 0; ++row)
                if (left()->model()->item(row).summary()) summaryRow = row;
            return summaryRow >= 0;
        }));
        clickRow(summaryRow);
        QVERIFY(right<SummaryPage>());
        QCOMPARE(m_book->rightKey(), "summary-" + left()->model()->item(summaryRow).summary()->id);
    }

    void writingANewOne()
    {
        // 写一篇 opens a new entry as an existing one: delete and re-polish show.
        leftButton("写一篇")->click();
        auto* page = right<EntryPage>();
        QVERIFY(page);
        const QString firstKey = m_book->rightKey();
        QVERIFY(rightButton("重新整理"));

        // Again before a word was written: another new entry with its own id.
        leftButton("写一篇")->click();
        QVERIFY(right<EntryPage>() && m_book->rightKey() != firstKey);
        const QString secondKey = m_book->rightKey();

        // Once it holds words, 写一篇 comes back to it (the account's unsaved new entry) instead
        // of dropping them; nothing is stored meanwhile.
        right<EntryPage>()->textField()->setText("没写完的");
        leftButton("写一篇")->click();
        QCOMPARE(m_book->rightKey(), secondKey);
        QCOMPARE(right<EntryPage>()->textField()->toPlainText(), "没写完的");
        QVERIFY(!StoreProbe::db(*m_store)->entryById(secondKey.mid(6)));
        right<EntryPage>()->textField()->clear();

        // Saving it empty stores an empty entry with an ordinary sync, and closes the page.
        const int polishes = m_server->requests().filter("/polish").size();
        const QString id = m_book->rightKey().mid(6);
        rightButton("保存")->click();
        QVERIFY(spinUntil([&] { return showsEmptySheet(); }));
        QCOMPARE(StoreProbe::db(*m_store)->entryById(id)->text, QString());
        QVERIFY(rowOf("entry-" + id) >= 0); // the left page shows it
        QVERIFY(spinUntil([&] { return !m_store->syncing(); }));
        QCOMPARE(m_server->requests().filter("/polish").size(), polishes);
    }

    void saveAndDeleteClose_data()
    {
        QTest::addColumn<bool>("remove");
        QTest::newRow("save") << false;
        QTest::newRow("delete") << true;
    }

    void saveAndDeleteClose()
    {
        QFETCH(bool, remove);
        const Entry entry = stored("要改的");
        clickEntry(entry.id);
        QVERIFY(right<EntryPage>());
        if (remove) {
            for (IconButton* b : m_book->rightPage()->findChildren<IconButton*>())
                if (b->toolTip() == "删除") b->click();
            QVERIFY(spinUntil([] { return openDialog() != nullptr; }));
            openDialog()->findChild<QPushButton*>("confirm")->click();
        } else {
            right<EntryPage>()->textField()->setText("改好了");
            rightButton("保存")->click();
        }
        QVERIFY(spinUntil([&] { return showsEmptySheet(); }));
        QCOMPARE(rowOf("entry-" + entry.id) >= 0, !remove);
        if (!remove)
            QCOMPARE(left()->model()->item(rowOf("entry-" + entry.id)).entry()->text, "改好了");
    }

    void aSyncDoesNotTouchTheOpenPage()
    {
        const Entry entry = stored("开着的");
        clickEntry(entry.id);
        right<EntryPage>()->textField()->setText("正在写");
        QPointer<QWidget> page = m_book->rightPage();
        await(m_store->syncNow());
        stored("另一篇");
        QCOMPARE(m_book->rightPage(), page.data());
        QCOMPARE(right<EntryPage>()->textField()->toPlainText(), "正在写");
    }
};

QTEST_MAIN(TestBookShell)
#include "tst_book_shell.moc"
