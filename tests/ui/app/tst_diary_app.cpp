#include "ui/app/diary_app.h"

#include "core/store/store.h"
#include "support/memory_credential_store.h"
#include "support/stand_in.h"
#include "support/store_probe.h"
#include "support/widget_probe.h"
#include "ui/app/book_shell.h"
#include "ui/app/responsive_home.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/login_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/summary_page.h"
#include "ui/pages/timeline_page.h"
#include "ui/pages/timeline_row.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "writer.h"

#include <QAccessible>
#include <QApplication>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QMessageBox>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>

using namespace velloria;
using namespace velloria::test;

// The app's root as the app starts it, over the real store on a diary file and the stand-in
// on loopback: the sign-in gate, the width rule, the window's manners, and one whole session.
class TestDiaryApp : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<StandIn> m_server;
    std::shared_ptr<LocalDb> m_db;
    std::shared_ptr<MemoryCredentialStore> m_keychain;
    std::unique_ptr<DiaryStore> m_store;
    std::unique_ptr<DiaryApp> m_app;

    QString dbPath() const
    {
        return m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction()));
    }
    QString draftsPath() const { return dbPath() + "-drafts"; }
    // Starts as main does: the store loaded from the file and the keychain, then the window.
    void start(bool signedIn, QSize size = {1000, 700})
    {
        QFile::remove(dbPath());
        QFile::remove(draftsPath());
        QFile::remove(dbPath() + ".search");
        m_db = LocalDb::open(dbPath());
        m_keychain = std::make_shared<MemoryCredentialStore>();
        m_db->setSetting("server_url", m_server->url());
        if (signedIn) {
            m_db->setSetting("phone", StandIn::kPhone);
            m_keychain->items.insert(DiaryStore::kTokenKey, m_server->signIn());
        } else {
            m_server->db().setAccount(StandIn::kPhone, StandIn::kPassword);
        }
        launch(size);
    }
    // The store and the window over the files as they are, as the app starts.
    void launch(QSize size)
    {
        m_store = std::make_unique<DiaryStore>(m_db, m_keychain, m_server->url());
        m_store->useDrafts(DraftStore::open(draftsPath()));
        m_store->useSearch(std::make_shared<DiarySearch>(dbPath() + ".search", dbPath()));
        await(m_store->load(DiaryStore::Background::OnRequest));
        m_app = std::make_unique<DiaryApp>(*m_store);
        m_app->resize(size);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        QApplication::setActiveWindow(m_app.get());
        settle();
    }
    // As if the process had been killed: nothing is written on the way out but what was
    // written already; then the app starts again on the same files and keychain.
    void killAndRestart(QSize size)
    {
        m_store->drafts().flush();
        spinUntil([&] { return !m_store->syncing(); });
        // What a new process reads, taken before this one's teardown can write anything.
        QFile::copy(draftsPath(), draftsPath() + ".killed");
        QFile::copy(draftsPath() + "-wal", draftsPath() + ".killed-wal");
        m_app.reset();
        m_store.reset();
        m_db.reset();
        QFile::remove(draftsPath());
        QFile::remove(draftsPath() + "-wal");
        QFile::remove(draftsPath() + "-shm");
        QFile::rename(draftsPath() + ".killed", draftsPath());
        QFile::rename(draftsPath() + ".killed-wal", draftsPath() + "-wal");
        m_db = LocalDb::open(dbPath());
        launch(size);
    }
    BookShell* book() const { return qobject_cast<BookShell*>(responsive()->current()); }
    // Opens `entry` by clicking its row, in the book or over the narrow timeline.
    EntryPage* openRow(const Entry& entry)
    {
        TimelinePage* list = book() ? book()->timeline() : timeline();
        const QModelIndex row = list->model()->index(list->model()->rowOfKey("entry-" + entry.id));
        QTest::mouseClick(list->list()->viewport(), Qt::LeftButton, {},
                          list->list()->visualRect(row).center());
        settle();
        return book() ? qobject_cast<EntryPage*>(book()->rightPage())
                      : qobject_cast<EntryPage*>(m_app->stack()->currentWidget());
    }
    void resize(int width)
    {
        m_app->resize(width, 700);
        settle();
    }
    // The visible widgets Tab can stop at that tell assistive technology no name.
    QStringList unnamedFocusStops() const
    {
        QStringList found;
        for (QWidget* w : m_app->findChildren<QWidget*>()) {
            if (!w->isVisible() || !(w->focusPolicy() & Qt::TabFocus)) continue;
            QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(w);
            if (!a11y || a11y->text(QAccessible::Name).trimmed().isEmpty())
                found << QString::fromLatin1(w->metaObject()->className());
        }
        return found;
    }
    template <typename T> T* home() const { return qobject_cast<T*>(m_app->home()); }
    ResponsiveHome* responsive() const { return home<ResponsiveHome>(); }
    TimelinePage* timeline() const
    {
        return responsive() ? responsive()->findChild<TimelinePage*>() : nullptr;
    }
    static IconButton* iconButtonOf(QWidget* in, const QString& tooltip)
    {
        for (IconButton* b : in->findChildren<IconButton*>())
            if (b->toolTip() == tooltip && b->isVisible()) return b;
        return nullptr;
    }
    QPushButton* button(QWidget* in, const QString& text) const
    {
        for (QPushButton* b : in->findChildren<QPushButton*>())
            if (b->text() == text && b->isVisible()) return b;
        return nullptr;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true); // the window's settings go to a test place
        QCoreApplication::setApplicationName("velloria-test");
        applyPaperTheme(*qApp);
    }
    void init() { m_server = std::make_unique<StandIn>(); }
    void cleanup()
    {
        if (m_store) spinUntil([&] { return !m_store->syncing(); });
        m_app.reset();
        m_store.reset();
        m_server.reset();
        QSettings().clear();
    }

    // The first screen is painted before the diary is brought up to date; a window that is
    // never painted brings it up to date all the same.
    void theFirstSyncFollowsTheFirstPaint()
    {
        const auto syncs = [&] { return m_server->requests().filter("GET /api/sync").size(); };
        QElapsedTimer shown;
        shown.start();
        start(true);
        QVERIFY(spinUntil([&] { return syncs() == 1; }));
        QVERIFY(shown.elapsed() < DiaryApp::kBackgroundAfterMs); // by the paint, not the timer

        m_app.reset();
        m_store = std::make_unique<DiaryStore>(m_db, m_keychain, m_server->url());
        await(m_store->load(DiaryStore::Background::OnRequest));
        m_app = std::make_unique<DiaryApp>(*m_store); // never shown
        spinUntil([] { return false; }, DiaryApp::kBackgroundAfterMs / 2);
        QCOMPARE(syncs(), 1);
        QVERIFY(spinUntil([&] { return syncs() == 2; }, DiaryApp::kBackgroundAfterMs * 2));
    }

    void theGateFollowsTheStoredSignIn_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("a token in the keychain: the diary") << true;
        QTest::newRow("no token: the sign-in page") << false;
    }

    void theGateFollowsTheStoredSignIn()
    {
        QFETCH(bool, signedIn);
        start(signedIn);
        QCOMPARE(m_app->windowTitle(), "Velloria");
        QCOMPARE(responsive() != nullptr, signedIn);
        QCOMPARE(home<LoginPage>() != nullptr, !signedIn);
        QCOMPARE(m_app->builds(), 1);
    }

    void theWidthRule_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("book");
        QTest::newRow("900: the book") << 900 << true;
        QTest::newRow("899: the timeline alone") << 899 << false;
        QTest::newRow("1400: the book") << 1400 << true;
        QTest::newRow("400: the timeline alone") << 400 << false;
    }

    void theWidthRule()
    {
        QFETCH(int, width);
        QFETCH(bool, book);
        start(true, {width, 700});
        QCOMPARE(responsive()->width(), width);
        QCOMPARE(responsive()->showsBook(), book);
        QCOMPARE(qobject_cast<BookShell*>(responsive()->current()) != nullptr, book);
        auto* page = qobject_cast<TimelinePage*>(responsive()->current());
        QCOMPARE(page != nullptr, !book);
    }

    void theOpenPageCrossesTheWidthRule()
    {
        start(true, {1000, 700});
        QStringList lines;
        for (int i = 1; i <= 80; ++i)
            lines << QString("第%1行").arg(i);
        const Entry entry =
            await(m_store->saveEntry(Entry::empty("2026-12-01"), false, lines.join('\n')));
        EntryPage* page = openRow(entry);
        QVERIFY(page);
        RuledTextEdit* field = page->textField();
        field->setText(lines.join('\n') + "\n没保存的字");
        QTextCursor selection(field->document());
        selection.setPosition(40);
        selection.setPosition(52, QTextCursor::KeepAnchor);
        field->setTextCursor(selection);
        field->setFocus();
        field->verticalScrollBar()->setValue(20 * RuledTextEdit::kLineHeight);
        settle();
        const auto topBlock = [&] {
            return field->document()
                ->findBlock(field->cursorForPosition({0, 0}).position())
                .blockNumber();
        };
        const int top = topBlock();
        QVERIFY(top > 10);

        // Narrower: the same page, moved over the timeline with everything it held.
        for (const int width : {899, 900, 600, 1400}) {
            resize(width);
            const bool wide = width >= 900;
            QCOMPARE(responsive()->showsBook(), wide);
            QCOMPARE(m_app->findChildren<EntryPage*>().size(), 1);
            QCOMPARE(m_app->findChild<EntryPage*>(), page);
            QCOMPARE(page->embedded(), wide);
            if (wide) {
                QCOMPARE(book()->rightPage(), page);
                QCOMPARE(book()->rightKey(), "entry-" + entry.id);
                QCOMPARE(m_app->stack()->currentWidget(), m_app->home());
            } else {
                QCOMPARE(m_app->stack()->currentWidget(), page);
            }
            QVERIFY(page->isVisible());
            QCOMPARE(field->toPlainText(), lines.join('\n') + "\n没保存的字");
            QCOMPARE(field->textCursor().anchor(), 40);
            QCOMPARE(field->textCursor().position(), 52);
            QVERIFY(field->hasFocus());
            QVERIFY2(std::abs(topBlock() - top) <= 1, qPrintable(QString::number(topBlock())));
        }
        QCOMPARE(m_app->builds(), 1); // the width rule is the home's, not the gate's

        // "返回" still stores nothing in the diary; the typing is the entry's draft.
        resize(600);
        iconButtonOf(page, "返回")->click();
        QVERIFY(spinUntil([&] { return m_app->stack()->currentWidget() == m_app->home(); }));
        QCOMPARE(StoreProbe::db(*m_store)->entryById(entry.id)->text, lines.join('\n'));
        QCOMPARE(m_store->drafts().draft(StandIn::kPhone, entry.id)->text,
                 lines.join('\n') + "\n没保存的字");
    }

    void summaryAndSettingsCrossTheWidthRuleToo()
    {
        start(true, {1000, 700});
        iconButtonOf(book()->timeline(), "设置")->click();
        settle();
        QCOMPARE(book()->rightKey(), "settings");
        QPointer<QWidget> settings = book()->rightPage();
        resize(700);
        QCOMPARE(m_app->stack()->currentWidget(), settings.data());
        resize(1100);
        QCOMPARE(book()->rightPage(), settings.data());
        QCOMPARE(book()->rightKey(), "settings");

        // A new entry begun over the narrow timeline stays a new entry in the book.
        resize(700);
        iconButtonOf(settings, "返回")->click();
        QVERIFY(spinUntil([&] { return m_app->stack()->currentWidget() == m_app->home(); }));
        button(timeline(), "写一篇")->click();
        auto* fresh = qobject_cast<EntryPage*>(m_app->stack()->currentWidget());
        QVERIFY(fresh && fresh->isNew());
        fresh->textField()->setText("刚开头");
        resize(1100);
        QCOMPARE(book()->rightPage(), fresh);
        QVERIFY(fresh->isNew());
        QCOMPARE(fresh->textField()->toPlainText(), "刚开头");
    }

    void aNewEntryLeftUnsavedComesBackWithWriteOne_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("the book") << 1000;
        QTest::newRow("a narrow window") << 600;
    }

    void aNewEntryLeftUnsavedComesBackWithWriteOne()
    {
        QFETCH(int, width);
        start(true, {width, 700});
        const auto writeOne = [&] {
            if (book())
                iconButtonOf(book()->timeline(), "写一篇")->click();
            else
                button(timeline(), "写一篇")->click();
            settle();
            return book() ? qobject_cast<EntryPage*>(book()->rightPage())
                          : qobject_cast<EntryPage*>(m_app->stack()->currentWidget());
        };
        EntryPage* first = writeOne();
        QVERIFY(first);
        const QString id = first->entry().id;
        first->textField()->setText("刚写了一句"); // left at once, before the draft's delay
        iconButtonOf(first, "返回")->click();
        settle();

        EntryPage* again = writeOne();
        QVERIFY(again);
        QCOMPARE(again->entry().id, id);
        QVERIFY(again->textField()->toPlainText().isEmpty());
        QVERIFY(again->draftNotice()->isVisible());
        button(again, EntryPage::kRestore)->click();
        QCOMPARE(again->textField()->toPlainText(), "刚写了一句");

        // Saved, it is an entry like any other: the next "写一篇" begins afresh.
        QTest::keyClick(again->textField(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return !m_app->findChild<EntryPage*>(); }));
        EntryPage* fresh = writeOne();
        QVERIFY(fresh->entry().id != id);
        QVERIFY(fresh->draftNotice()->isHidden());
    }

    void theOpenPageComesBackAfterAKill_data()
    {
        QTest::addColumn<int>("width");
        QTest::addColumn<bool>("isNew");
        QTest::newRow("an entry in the book") << 1000 << false;
        QTest::newRow("an entry over the narrow timeline") << 600 << false;
        QTest::newRow("a new entry over the narrow timeline") << 600 << true;
    }

    void theOpenPageComesBackAfterAKill()
    {
        QFETCH(int, width);
        QFETCH(bool, isNew);
        start(true, {width, 700});
        const Entry entry = await(m_store->saveEntry(Entry::empty("2026-12-01"), false, "存过的"));
        EntryPage* page = nullptr;
        if (isNew) {
            button(timeline(), "写一篇")->click();
            page = qobject_cast<EntryPage*>(m_app->stack()->currentWidget());
        } else {
            page = openRow(entry);
        }
        QVERIFY(page);
        const QString id = page->entry().id;
        page->textField()->setFocus();
        QInputMethodEvent typed;
        typed.setCommitString("写到一半就停电了");
        QApplication::sendEvent(page->textField(), &typed);
        QTest::qWait(EntryPage::kDraftDelayMs + 200); // typing then a pause: the draft is kept

        killAndRestart({width, 700});
        auto* back = m_app->findChild<EntryPage*>();
        QVERIFY(back);
        QCOMPARE(back->entry().id, id);
        QCOMPARE(back->isNew(), isNew);
        QVERIFY(back->isVisible());
        const QString expected = isNew ? "写到一半就停电了" : "写到一半就停电了存过的";
        QCOMPARE(back->textField()->toPlainText(), expected);
        QVERIFY(back->draftNotice()->isHidden());
        if (width >= 900)
            QCOMPARE(book()->rightPage(), back);
        else
            QCOMPARE(m_app->stack()->currentWidget(), back);

        // Left by the user: the next start opens the diary alone.
        iconButtonOf(back, "返回")->click();
        settle();
        killAndRestart({width, 700});
        QVERIFY(!m_app->findChild<EntryPage*>());
    }

    void listAndSyncChangesDoNotRebuildTheRoot()
    {
        start(true);
        QPointer<QWidget> home = m_app->home();
        await(m_store->saveEntry(Entry::empty("2026-12-01"), false, "一篇"));
        QVERIFY(spinUntil([&] { return !m_store->syncing(); }));
        m_server->fail({.path = "/api/sync", .status = 500});
        await(m_store->syncNow());
        QVERIFY(m_store->lastError());
        settle();
        QCOMPARE(m_app->builds(), 1);
        QCOMPARE(m_app->home(), home.data());
    }

    void aRefusedSyncBringsTheSignInPage()
    {
        start(true, {600, 700});
        QVERIFY(spinUntil([&] { return !m_store->syncing(); })); // the start's own sync
        // A page open above the home stays above it through the swap.
        auto* page = new EntryPage(*m_store, Entry::empty("2026-12-01"), true, false);
        m_app->stack()->push(page);
        m_server->fail({.path = "/api/sync", .status = 401});
        await(m_store->syncNow());
        settle();
        QVERIFY(!m_store->loggedIn());
        QVERIFY(home<LoginPage>());
        QCOMPARE(m_app->builds(), 2);
        // It says why, with the account filled in.
        QCOMPARE(home<LoginPage>()->phoneField()->text(), StandIn::kPhone);
        bool said = false;
        for (QLabel* l : home<LoginPage>()->findChildren<QLabel*>())
            said |= l->text() == LoginPage::kExpired && !l->isHidden();
        QVERIFY(said);
        QCOMPARE(m_app->stack()->currentWidget(), page);
        button(page, "保存")->click(); // empty new entry: leaves without storing
        QVERIFY(spinUntil([&] { return m_app->stack()->currentWidget() == m_app->home(); }));
    }

    void aRefusedSyncKeepsTheOpenPagesTyping()
    {
        start(true, {1000, 700});
        const Entry entry = await(m_store->saveEntry(Entry::empty("2026-12-01"), false, "原文"));
        spinUntil([&] { return !m_store->syncing(); });
        EntryPage* page = openRow(entry);
        page->textField()->setText("原文，还有没保存的一段");
        m_server->fail({.path = "/api/sync", .status = 401});
        await(m_store->syncNow());
        settle();
        QVERIFY(home<LoginPage>());
        QCOMPARE(m_store->drafts().draft(StandIn::kPhone, entry.id)->text,
                 "原文，还有没保存的一段");

        // Signing in again opens the page as it was.
        m_server->db().setAccount(StandIn::kPhone, StandIn::kPassword);
        auto* login = home<LoginPage>();
        login->passwordField()->setText(StandIn::kPassword);
        QTest::keyClick(login->passwordField(), Qt::Key_Return);
        QVERIFY(spinUntil([&] { return responsive() && book() && book()->rightPage(); }));
        auto* back = qobject_cast<EntryPage*>(book()->rightPage());
        QVERIFY(back);
        QCOMPARE(back->textField()->toPlainText(), "原文，还有没保存的一段");
    }

    // The keyboard alone: the list has the focus at start, Ctrl+N puts the caret in the new
    // page, Tab leaves the field for the voice button (Space there saves nothing), and Esc
    // leaves the open page wherever the focus is, keeping what was typed.
    void theKeyboardAlone_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("the book") << 1000;
        QTest::newRow("a narrow window") << 600;
    }

    void theKeyboardAlone()
    {
        QFETCH(int, width);
        start(true, {width, 700});
        TimelinePage* list = book() ? book()->timeline() : timeline();
        QVERIFY(list->isAncestorOf(QApplication::focusWidget())); // an empty diary: 写一篇
        await(m_store->saveEntry(Entry::empty("2026-12-01"), false, "已有的一篇"));
        killAndRestart({width, 700});
        list = book() ? book()->timeline() : timeline();
        QCOMPARE(QApplication::focusWidget(), list->list());

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        auto* page = qobject_cast<EntryPage*>(m_app->openPage());
        QVERIFY(page);
        QCOMPARE(QApplication::focusWidget(), page->textField());
        QInputMethodEvent typed;
        typed.setCommitString("只用键盘写的半句");
        QApplication::sendEvent(page->textField(), &typed);
        QCOMPARE(page->textField()->toPlainText(), "只用键盘写的半句");

        QTest::keyClick(page->textField(), Qt::Key_Tab);
        QVERIFY(qobject_cast<VoiceButton*>(QApplication::focusWidget()));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Space); // a stray Space
        settle();
        QCOMPARE(m_app->openPage(), page);
        QCOMPARE(m_db->allEntries().size(), 1);

        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        QVERIFY(!m_app->openPage());
        QCOMPARE(m_db->allEntries().size(), 1);
        QCOMPARE(m_store->drafts().newEntryDraft(StandIn::kPhone)->text, "只用键盘写的半句");
        QCOMPARE(QApplication::focusWidget(), list->list()); // back where the keyboard was

        // Ctrl+, puts the keyboard in the settings' first field; Esc leaves them, in the book
        // also with the focus on the left page, and the keyboard is on the list again.
        QTest::keyClick(list->list(), Qt::Key_Comma, Qt::ControlModifier);
        settle();
        auto* settings = qobject_cast<SettingsPage*>(m_app->openPage());
        QVERIFY(settings);
        QVERIFY(qobject_cast<QLineEdit*>(QApplication::focusWidget()));
        QVERIFY(settings->isAncestorOf(QApplication::focusWidget()));
        if (book()) book()->timeline()->list()->setFocus();
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();
        QVERIFY(!m_app->openPage());
        QCOMPARE(QApplication::focusWidget(), list->list());

        // Ctrl+F puts the keyboard in the search field; Esc there gives it back to the list.
        QTest::keyClick(list->list(), Qt::Key_F, Qt::ControlModifier);
        settle();
        QVERIFY(list->searchOpen());
        QCOMPARE(QApplication::focusWidget(), list->searchField());
        QTest::keyClick(list->searchField(), Qt::Key_Escape);
        QVERIFY(!list->searchOpen());
        QCOMPARE(QApplication::focusWidget(), list->list());

        // An entry opened by Enter: its caret waits for the user's click or Tab. Over the
        // narrow timeline the keyboard stands on its back button; in the book it stays on the
        // list.
        list->list()->setCurrentIndex(
            list->model()->index(list->model()->rowOfKey("entry-" + m_db->allEntries()[0].id)));
        QTest::keyClick(list->list(), Qt::Key_Return);
        settle();
        auto* opened = qobject_cast<EntryPage*>(m_app->openPage());
        QVERIFY(opened && !opened->isNew());
        QVERIFY(!opened->textField()->hasFocus());
        QCOMPARE(QApplication::focusWidget(),
                 book() ? static_cast<QWidget*>(list->list()) : iconButtonOf(opened, "返回"));
    }

    // A summary opened from the list by Enter: in the book the keyboard stays on the list and
    // Tab reaches the page; over the narrow timeline the text takes it once it has come. Esc
    // leaves from the text, and every stop on the way has a name.
    void theKeyboardReadsASummary_data() { theKeyboardAlone_data(); }
    void theKeyboardReadsASummary()
    {
        QFETCH(int, width);
        start(true, {width, 700});
        const QString past = QDate::currentDate().addDays(-14).toString(Qt::ISODate);
        await(m_store->saveEntry(Entry::empty(past), false, "两周前的一篇"));
        TimelinePage* list = book() ? book()->timeline() : timeline();
        int row = -1;
        QVERIFY(spinUntil(
            [&] {
                for (int r = 0; r < list->model()->rowCount() && row < 0; ++r)
                    if (list->model()->item(r).summary()) row = r;
                if (row < 0 && !m_store->syncing()) m_store->syncNow();
                return row >= 0;
            },
            10000));
        list->list()->setFocus();
        list->list()->setCurrentIndex(list->model()->index(row));
        QTest::keyClick(list->list(), Qt::Key_Return);
        settle();
        auto* page = qobject_cast<SummaryPage*>(m_app->openPage());
        QVERIFY(page);
        const auto text = [&] {
            for (QTextEdit* v : page->findChildren<QTextEdit*>())
                if (v->isVisible()) return v;
            return static_cast<QTextEdit*>(nullptr);
        };
        QVERIFY(spinUntil([&] { return text() != nullptr; }));
        if (book()) {
            QCOMPARE(QApplication::focusWidget(), list->list());
            QTest::keyClick(list->list(), Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), iconButtonOf(page, "返回"));
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        }
        QCOMPARE(QApplication::focusWidget(), text());
        QCOMPARE(unnamedFocusStops(), QStringList());
        QTest::keyClick(text(), Qt::Key_Escape);
        settle();
        QVERIFY(!m_app->openPage());
        QCOMPARE(QApplication::focusWidget(), list->list());
    }

    // The menu bar's commands act where they can and are disabled elsewhere; their shortcuts
    // are the same objects, so a key fires a command once.
    void theMenusAct()
    {
        using C = DiaryApp::Command;
        start(false, {1000, 700});
        QStringList menus;
        for (QAction* a : m_app->menuBar()->actions())
            menus << a->text();
        QCOMPARE(menus, (QStringList{"日记", "编辑", "帮助"}));
        const auto enabled = [&](C c) {
            m_app->updateActions();
            return m_app->action(c)->isEnabled();
        };
        for (C c : {C::New, C::Search, C::Save, C::Sync, C::Settings})
            QVERIFY(!enabled(c)); // signed out
        m_app.reset();
        m_store.reset();

        start(true, {1000, 700});
        spinUntil([&] { return !m_store->syncing(); });
        QVERIFY(enabled(C::New) && enabled(C::Search) && enabled(C::Sync) && enabled(C::Settings));
        QCOMPARE(m_app->action(C::Search)->text(), "搜索");
        QCOMPARE(m_app->action(C::Search)->shortcut(), QKeySequence(QKeySequence::Find));
        QVERIFY(!enabled(C::Save)); // no entry page open
        QCOMPARE(m_app->action(C::New)->shortcut(), QKeySequence(QKeySequence::New));
        QCOMPARE(m_app->action(C::Settings)->shortcut(), QKeySequence(Qt::CTRL | Qt::Key_Comma));

        // Ctrl+N: one new page, the caret in it; 保存 now acts.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_N, Qt::ControlModifier);
        settle();
        QCOMPARE(m_app->findChildren<EntryPage*>().size(), 1);
        auto* page = qobject_cast<EntryPage*>(m_app->openPage());
        QVERIFY(page && page->textField()->hasFocus());
        QVERIFY(enabled(C::Save));

        // 编辑 acts on the focused field.
        QTest::keyClicks(page->textField(), "abc");
        QVERIFY(enabled(C::Undo) && enabled(C::SelectAll) && !enabled(C::Copy));
        m_app->action(C::SelectAll)->trigger();
        QCOMPARE(page->textField()->textCursor().selectedText(), "abc");
        QVERIFY(enabled(C::Copy) && enabled(C::Cut));
        m_app->action(C::Undo)->trigger();
        QVERIFY(page->textField()->toPlainText().size() < 3);
        page->textField()->setText("用菜单保存");
        page->textField()->setFocus();

        // Ctrl+S: saved once, the page closed.
        const int puts = m_server->requests().filter("PUT /api/entries/").size();
        QTest::keyClick(page->textField(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return !m_app->openPage(); }));
        QVERIFY(spinUntil([&] { return !m_store->syncing(); }));
        QCOMPARE(m_db->allEntries().size(), 1);
        QCOMPARE(m_server->requests().filter("PUT /api/entries/").size(), puts + 1);
        QVERIFY(!enabled(C::Save));

        // Ctrl+R: one sync.
        const int syncs = m_server->requests().filter("/api/sync").size();
        book()->timeline()->list()->setFocus();
        QTest::keyClick(book()->timeline()->list(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return !book()->timeline()->refreshing(); }));
        QCOMPARE(m_server->requests().filter("/api/sync").size(), syncs + 1);

        // 设置…, then 帮助 › 关于 with the version and the licences.
        m_app->action(C::Settings)->trigger();
        settle();
        QVERIFY(qobject_cast<SettingsPage*>(m_app->openPage()));
        QVERIFY(!enabled(C::Save));
        m_app->action(C::About)->trigger();
        auto* about = m_app->findChild<QMessageBox*>();
        QVERIFY(about);
        QCOMPARE(about->windowTitle(), DiaryApp::kAboutTitle);
        QVERIFY(about->text().contains(QCoreApplication::applicationVersion()));
        for (const char* licence : {"Apache License 2.0", "SIL Open Font License", "LGPL"})
            QVERIFY2(about->informativeText().contains(licence), licence);
        about->close();

        // Over the narrow timeline a page rests its commands; the keys stay without the bar.
        resize(600);
        QVERIFY(!m_app->menuBar()->isVisible());
        QVERIFY(!enabled(C::New) && !enabled(C::Sync));
        iconButtonOf(m_app->openPage(), "返回")->click();
        settle();
        QVERIFY(enabled(C::New));
        QApplication::setActiveWindow(m_app.get()); // the about box has gone: as a WM would
        timeline()->list()->setFocus();
        QTest::keyClick(timeline()->list(), Qt::Key_N, Qt::ControlModifier);
        settle();
        QVERIFY(qobject_cast<EntryPage*>(m_app->openPage()));
        QCOMPARE(m_app->stack()->count(), 2);
    }

    void escapeOnTheSignInPageDoesNothing()
    {
        start(false, {600, 700});
        auto* login = home<LoginPage>();
        login->phoneField()->setText(StandIn::kPhone);
        QTest::keyClick(login->phoneField(), Qt::Key_Escape);
        settle();
        QCOMPARE(home<LoginPage>(), login);
        QCOMPARE(login->phoneField()->text(), StandIn::kPhone);
    }

    // Every place the keyboard can stop at tells assistive technology what it is.
    void everyFocusStopHasAName()
    {
        const auto unnamed = [&] { return unnamedFocusStops(); };
        start(false, {1000, 700});
        QCOMPARE(unnamed(), QStringList());
        m_app.reset();
        m_store.reset();
        start(true, {1000, 700});
        const Entry entry = await(m_store->saveEntry(Entry::empty("2026-12-01"), false, "一篇"));
        QVERIFY(openRow(entry));
        QCOMPARE(unnamed(), QStringList());
        iconButtonOf(book()->timeline(), "设置")->click();
        settle();
        QCOMPARE(unnamed(), QStringList());
        resize(600);
        QCOMPARE(unnamed(), QStringList());
    }

    void theWindowRemembersWhereItWas()
    {
        start(false);
        // The first start opens as wide as the book wants, as far as the screen allows.
        DiaryApp fresh(*m_store);
        fresh.restoreWindow();
        const QRect room = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(fresh.width(), std::min(1200, room.width() - 40));
        QVERIFY(fresh.height() <= room.height());

        m_app->setGeometry(40, 50, 700, 520);
        m_app->close(); // saves
        DiaryApp next(*m_store);
        next.restoreWindow();
        QCOMPARE(next.size(), QSize(700, 520));
        QVERIFY(QSettings().contains(DiaryApp::kGeometryKey));
        // It is the app's setting, not the diary's.
        QVERIFY(m_db->setting(DiaryApp::kGeometryKey) == std::nullopt);
    }

    // Signed in, the keyboard waits on "写一篇" while the diary is still empty here and moves
    // to the list when the first pull brings rows, unless the user has moved it meanwhile.
    void afterSignInTheListHasTheKeyboard_data() { theKeyboardAlone_data(); }
    void afterSignInTheListHasTheKeyboard()
    {
        QFETCH(int, width);
        m_server->db().setAccount(StandIn::kPhone, StandIn::kPassword);
        m_server->db().putEntry(StandIn::kPhone, "e1", "2026-12-01", "服务器上的一篇",
                                "2026-12-01T08:00:00Z");
        m_server->fail({.path = "/api/sync",
                        .kind = server::Fault::Kind::Delay,
                        .delay = std::chrono::milliseconds(300)});
        start(false, {width, 700});
        auto* login = home<LoginPage>();
        login->phoneField()->setText(StandIn::kPhone);
        login->passwordField()->setText(StandIn::kPassword);
        QTest::keyClick(login->passwordField(), Qt::Key_Return);
        QVERIFY(spinUntil([&] { return timeline() != nullptr; }));
        TimelinePage* list = timeline();
        QCOMPARE(list->model()->rowCount(), 0);
        QVERIFY(qobject_cast<QAbstractButton*>(QApplication::focusWidget()));
        QVERIFY(list->isAncestorOf(QApplication::focusWidget()));
        QVERIFY(spinUntil([&] { return list->model()->rowCount() > 0; }));
        QCOMPARE(QApplication::focusWidget(), list->list());
    }

    // One whole session with the real root, the store on a file and the stand-in on loopback:
    // sign in, write, save, see the server's polished title; then the server ends the sign-in.
    void fromSignInToTheServerSigningOut()
    {
        start(false, {600, 760});
        auto* login = home<LoginPage>();
        QVERIFY(login);
        QTest::keyClicks(login->phoneField(), StandIn::kPhone);
        QTest::keyClick(login->phoneField(), Qt::Key_Tab);
        QTest::keyClicks(login->passwordField(), StandIn::kPassword);
        QTest::keyClick(login->passwordField(), Qt::Key_Return);
        QVERIFY(spinUntil([&] { return timeline() != nullptr; }));
        QCOMPARE(m_app->builds(), 2);

        button(timeline(), "写一篇")->click();
        auto* page = qobject_cast<EntryPage*>(m_app->stack()->currentWidget());
        QVERIFY(page);
        const QString text = "今天去海边散步。风很大，浪一阵一阵地拍过来。";
        page->textField()->setFocus();
        // The timeline's keys rest while a page lies over it.
        QTest::keyClick(page->textField(), Qt::Key_N, Qt::ControlModifier);
        QCOMPARE(m_app->stack()->currentWidget(), page);
        QCOMPARE(m_app->stack()->count(), 2);
        // Chinese arrives as an input method commits it.
        QInputMethodEvent typed;
        typed.setCommitString(text);
        QApplication::sendEvent(page->textField(), &typed);
        QTest::keyClick(page->textField(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return m_app->stack()->currentWidget() == m_app->home(); }));

        const QString polished = server::polish(text).title;
        QVERIFY(spinUntil(
            [&] {
                return timeline()->model()->rowCount() == 1 &&
                       timeline()->model()->index(0).data(TimelineRow::TitleRole) == polished;
            },
            10000));

        // The server forgets the sign-in; the next sync brings the sign-in page by itself.
        m_server->db().revoke(m_keychain->items.value(DiaryStore::kTokenKey).toStdString());
        QTest::keyClick(timeline()->list(), Qt::Key_R, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return home<LoginPage>() != nullptr; }));
        QVERIFY(m_keychain->items.isEmpty());
    }
};

QTEST_MAIN(TestDiaryApp)
#include "tst_diary_app.moc"
