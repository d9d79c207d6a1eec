#include "ui/pages/settings_page.h"
#include "ui/widgets/export_section.h"

#include "core/reminder/daily_reminder.h"
#include "core/store/store.h"
#include "support/memory_credential_store.h"
#include "support/page_host.h"
#include "support/stand_in.h"
#include "support/temp_files.h"
#include "support/widget_probe.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QAccessible>
#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <optional>

using namespace velloria;
using namespace velloria::test;
using server::Fault;
using Kind = server::Fault::Kind;
using namespace std::chrono_literals;

// The settings page driven through its controls, with the real store on a temporary diary, the
// in-memory credential store and the stand-in server.
class TestSettingsPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<StandIn> m_server;
    std::shared_ptr<LocalDb> m_db;
    std::shared_ptr<MemoryCredentialStore> m_keychain;
    std::unique_ptr<DiaryStore> m_store;
    std::unique_ptr<QWidget> m_window;
    PageStack* m_stack = nullptr;
    QPointer<SettingsPage> m_page;
    BookStandIn m_book;

    QString dbPath() const
    {
        return m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction()));
    }
    // Signed in as the stand-in's account, as a previous session left it.
    void makeStore(bool signedIn = true)
    {
        QFile::remove(dbPath());
        m_db = LocalDb::open(dbPath());
        m_keychain = std::make_shared<MemoryCredentialStore>();
        m_db->setSetting("server_url", m_server->url());
        if (signedIn) {
            m_db->setSetting("phone", StandIn::kPhone);
            m_keychain->items.insert(DiaryStore::kTokenKey, m_server->signIn());
        }
        m_store = std::make_unique<DiaryStore>(m_db, m_keychain, m_server->url());
        await(m_store->load());
        spinUntil([&] { return !m_store->syncing(); });
    }
    // The page in the book (embedded) or on top of a page stack; it closes through either.
    void open(bool embedded)
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(524, 700);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_book.closed = 0;
        if (embedded) {
            m_page = new SettingsPage(*m_store, true);
            m_book.hold(m_page);
            layout->addWidget(m_page);
        } else {
            auto* host = new PageHost;
            m_stack = host;
            m_page = new SettingsPage(*m_store, false);
            host->show(m_page);
            layout->addWidget(m_stack);
        }
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }
    QPushButton* button(const QString& text) const
    {
        for (QPushButton* b : m_page->findChildren<QPushButton*>())
            if (b->text() == text) return b;
        return nullptr;
    }
    QLineEdit* field() const { return m_page->findChild<QLineEdit*>(); }
    QLabel* label(const QString& text) const
    {
        for (QLabel* l : m_page->findChildren<QLabel*>())
            if (l->isVisible() && l->text() == text) return l;
        return nullptr;
    }
    QStringList messages() const { return bottomMessages(m_window.get()); }
    bool closed(bool embedded) const
    {
        return embedded ? m_book.closed == 1
                        : m_stack->count() == 1 &&
                              !m_stack->currentWidget()->inherits("velloria::SettingsPage");
    }
    QDialog* dialog() const { return openDialog(); }
    // The export section's result line, once it shows.
    QString result() const
    {
        auto* line = m_page->findChild<QLabel*>("exportResult");
        return line && line->isVisible() ? line->text() : QString();
    }
    // Answers each dialog of the section as it shows: a file dialog with the next of `paths`
    // (a folder or a file), any other by accepting it.
    void answerDialogs(QStringList paths)
    {
        m_answers = std::move(paths);
        m_answering.start(50);
    }
    QStringList m_answers;
    QTimer m_answering;

private slots:
    void initTestCase()
    {
        applyPaperTheme(*qApp);
        QStandardPaths::setTestModeEnabled(true);
        QSettings().clear();
        connect(&m_answering, &QTimer::timeout, this, [this] {
            auto* shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!shown || !shown->isVisible()) return;
            if (auto* files = qobject_cast<QFileDialog*>(shown)) {
                if (m_answers.isEmpty()) return;
                const QString answer = m_answers.takeFirst();
                if (files->fileMode() == QFileDialog::Directory)
                    files->setDirectory(answer); // chosen: the folder shown, nothing typed
                else // typed, as a user would: the dialog's own selection comes late
                    files->findChild<QLineEdit*>("fileNameEdit")->setText(answer);
            }
            shown->accept();
        });
    }
    void init() { m_server = std::make_unique<StandIn>(); }
    void cleanup()
    {
        m_answering.stop();
        m_window.reset();
        m_store.reset();
        m_db.reset();
        m_server.reset();
    }

    void accountLine_data();
    void accountLine();
    void connectionTestUsesTheSavedAddress();
    void saveTrimsAndCloses_data();
    void saveTrimsAndCloses();
    void aSaveThatCannotBeStoredSaysSo();
    void signOutCloses_data();
    void signOutCloses();
    void signOutWithoutTheServerAsksFirst();
    void resultsAfterThePageWentChangeNothing();
    void keyboardAndAccessibility();
    void aPageClosedUnderARestoreDialogChangesNothing_data();
    void aPageClosedUnderARestoreDialogChangesNothing();
    void actionsOnAFullDiskSayWhy_data();
    void actionsOnAFullDiskSayWhy();
    void aMarkdownExportSaysWhereItWent();
    void theRestoreListHoldsOnlyRestorableCopies();
};

void TestSettingsPage::accountLine_data()
{
    QTest::addColumn<bool>("signedIn");
    QTest::addColumn<QString>("line");
    QTest::newRow("signed in") << true << QString("当前账号：") + StandIn::kPhone;
    QTest::newRow("no phone") << false << QString("当前账号：未登录");
}

void TestSettingsPage::accountLine()
{
    QFETCH(bool, signedIn);
    QFETCH(QString, line);
    makeStore(signedIn);
    open(true);
    QVERIFY(label(line));
    QCOMPARE(field()->text(), m_server->url());
    QCOMPARE(field()->placeholderText(), defaultServerUrl());
}

// The test pings the store's current client: the address saved, not the text being edited.
void TestSettingsPage::connectionTestUsesTheSavedAddress()
{
    makeStore();
    open(true);
    field()->setText("http://127.0.0.1:9");
    button("测试连接")->click();
    QVERIFY(spinUntil([&] { return label(SettingsPage::kConnected) != nullptr; }));
    QVERIFY(label(SettingsPage::kConnected)->styleSheet().contains(QColor(0xFF2E7D32).name()));

    m_server->fail({.path = "/healthz", .status = 503});
    button("测试连接")->click();
    QVERIFY(spinUntil([&] { return label(SettingsPage::kNotConnected) != nullptr; }));
    QVERIFY(label(SettingsPage::kNotConnected)->styleSheet().contains(QColor(0xFFC62828).name()));
    QVERIFY(!label(SettingsPage::kConnected)); // one result at a time

    // An empty address saved: every test fails.
    field()->setText("");
    button("保存")->click();
    QVERIFY(spinUntil([&] { return m_book.closed == 1; }));
    QCOMPARE(m_store->serverUrl(), QString());
    open(true);
    button("测试连接")->click();
    QVERIFY(spinUntil([&] { return label(SettingsPage::kNotConnected) != nullptr; }));
}

void TestSettingsPage::saveTrimsAndCloses_data()
{
    QTest::addColumn<bool>("embedded");
    QTest::newRow("in the book") << true;
    QTest::newRow("on the page stack") << false;
}

void TestSettingsPage::saveTrimsAndCloses()
{
    QFETCH(bool, embedded);
    makeStore();
    open(embedded);
    field()->setText("  " + m_server->url() + "/  ");
    button("保存")->click();
    QVERIFY(spinUntil([&] { return closed(embedded); }));
    QCOMPARE(m_store->serverUrl(), m_server->url() + "/");
    QCOMPARE(m_db->setting("server_url"), m_server->url() + "/");
}

// The file refuses the write: the page stays, with the typed address, and says so.
void TestSettingsPage::aSaveThatCannotBeStoredSaysSo()
{
    makeStore();
    {
        SQLite::Database raw(dbPath().toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("CREATE TRIGGER refuse BEFORE INSERT ON settings "
                 "BEGIN SELECT RAISE(ABORT, 'disk says no'); END");
    }
    open(true);
    field()->setText("https://mine.example");
    button("保存")->click();
    QVERIFY(spinUntil([&] { return messages().contains(SettingsPage::kSaveFailed); }));
    QCOMPARE(m_book.closed, 0);
    QVERIFY(m_page);
    QCOMPARE(field()->text(), "https://mine.example");
    QCOMPARE(m_store->serverUrl(), m_server->url());
}

void TestSettingsPage::signOutCloses_data()
{
    saveTrimsAndCloses_data();
}

void TestSettingsPage::signOutCloses()
{
    QFETCH(bool, embedded);
    makeStore();
    open(embedded);
    m_server->fail({.path = "/api/auth/logout", .status = 500}); // a refusal still signs out
    button("退出登录")->click();
    QVERIFY(spinUntil([&] { return closed(embedded); }));
    QVERIFY(!m_store->loggedIn());
    QVERIFY(m_keychain->items.isEmpty());
}

// The server cannot be reached: the store stays signed in and the page asks before signing out
// on this machine only. Cancelling keeps everything.
void TestSettingsPage::signOutWithoutTheServerAsksFirst()
{
    makeStore();
    open(true);
    for (const char* choice : {"cancel", "confirm"}) {
        m_server->fail({.path = "/api/auth/logout", .kind = Kind::Drop});
        button("退出登录")->click();
        QVERIFY(spinUntil([&] { return dialog() != nullptr; }));
        QVERIFY(dialog()->findChildren<QLabel*>().size() >= 2);
        bool asked = false;
        for (QLabel* l : dialog()->findChildren<QLabel*>())
            asked |= l->text() == SettingsPage::kSignOutOffline;
        QVERIFY(asked);
        QVERIFY(m_store->loggedIn());
        dialog()->findChild<QPushButton*>(choice)->click();
        if (QByteArray(choice) == "cancel") {
            spinUntil([] { return false; }, 100);
            QVERIFY(m_store->loggedIn());
            QCOMPARE(m_book.closed, 0);
        }
    }
    QVERIFY(spinUntil([&] { return m_book.closed == 1; }));
    QVERIFY(!m_store->loggedIn());
    QVERIFY(m_keychain->items.isEmpty());
    QCOMPARE(m_server->requests().filter("/api/auth/logout").size(), 2); // none for the local one
}

void TestSettingsPage::resultsAfterThePageWentChangeNothing()
{
    makeStore();
    open(true);
    m_server->fail({.path = "/healthz", .kind = Kind::Delay, .delay = 300ms});
    button("测试连接")->click();
    field()->setText("https://other.example");
    button("保存")->click(); // completes at once, closing the page
    delete m_page;
    QVERIFY(spinUntil([&] { return m_server->requests().contains("GET /healthz"); }));
    spinUntil([] { return false; }, 500); // the late ping answer arrives to nobody
    QCOMPARE(m_book.closed, 1);
}

void TestSettingsPage::keyboardAndAccessibility()
{
    makeStore();
    open(true);
    QCOMPARE(field()->accessibleName(), "服务器地址");
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(field());
    QVERIFY(a);
    QCOMPARE(a->text(QAccessible::Name), "服务器地址");
    for (const char* text : {"测试连接", "保存", "退出登录"}) {
        QAccessibleInterface* b = QAccessible::queryAccessibleInterface(button(text));
        QCOMPARE(b->text(QAccessible::Name), QString(text));
    }
    auto* back = m_page->findChild<IconButton*>();
    QCOMPARE(QAccessible::queryAccessibleInterface(back)->text(QAccessible::Name), "返回");

    // Tab goes from the field to the buttons in reading order.
    field()->setFocus();
    QTest::keyClick(field(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button("测试连接"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button("保存"));
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), button("退出登录"));

    // The reminder: off at first, its time 21:00 and waiting; Space turns it on, the time is
    // typed over its hours and minutes, and both are kept at once.
    QSettings().remove(DailyReminder::kEnabledKey);
    QSettings().remove(DailyReminder::kTimeKey);
    auto* remind = m_page->findChild<QCheckBox*>();
    auto* time = m_page->findChild<QTimeEdit*>();
    QVERIFY(remind && time);
    // 外观: one stop, on the choice made (跟随系统 unless chosen), named by its label.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    auto* appearance = qobject_cast<QRadioButton*>(QApplication::focusWidget());
    QVERIFY(appearance && appearance->isChecked());
    QCOMPARE(QAccessible::queryAccessibleInterface(appearance)->text(QAccessible::Name),
             "跟随系统");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), remind);
    QCOMPARE(QAccessible::queryAccessibleInterface(remind)->text(QAccessible::Name),
             "每天提醒我写日记");
    QCOMPARE(QAccessible::queryAccessibleInterface(time)->text(QAccessible::Name), "提醒时间");
    QVERIFY(!remind->isChecked());
    QCOMPARE(time->text(), "21:00");
    QVERIFY(!time->isEnabled());
    QTest::keyClick(remind, Qt::Key_Space);
    QVERIFY(remind->isChecked());
    QVERIFY(DailyReminder::enabled());
    QTest::keyClick(remind, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), time);
    QTest::keyClicks(time, "0730");
    QCOMPARE(time->text(), "07:30");
    QCOMPARE(DailyReminder::time(), QTime(7, 30));
    QTest::keyClick(time, Qt::Key_Up); // a minute on, as the arrows step the part the caret is in
    QCOMPARE(DailyReminder::time(), QTime(7, 31));
    remind->setFocus();
    QTest::keyClick(remind, Qt::Key_Space);
    QVERIFY(!DailyReminder::enabled());
    QVERIFY(!time->isEnabled());
    QTest::keyClick(remind, Qt::Key_Tab); // past the time, which waits

    // Then on into the export section, each action named by its label; the cancel button
    // waits hidden until an operation runs.
    bool first = true;
    for (const char* text : {"导出为 Markdown…", "导出为 JSON…", "打印成册…", "导入…",
                             "从备份恢复…", "打开备份文件夹"}) {
        if (!std::exchange(first, false)) QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), button(text));
        QCOMPARE(QAccessible::queryAccessibleInterface(button(text))->text(QAccessible::Name),
                 QString(text));
    }
    QVERIFY(!button("取消")->isVisibleTo(m_page));
    QCOMPARE(ExportSection::exportedText(1234, 10000), "已导出 1,234 / 10,000 篇");

    QTest::keyClick(field(), Qt::Key_Escape);
    QCOMPARE(m_book.closed, 1);
}

void TestSettingsPage::aPageClosedUnderARestoreDialogChangesNothing_data()
{
    QTest::addColumn<int>("dialogsAccepted"); // how many dialogs are passed before the page goes
    QTest::newRow("under the list of copies") << 0;
    QTest::newRow("under the warning") << 1;
}

// The window closes (or the book swaps its page) while a dialog of the section is up: the
// dialog goes with the page, nothing is freed twice, and the diary stays as it is.
void TestSettingsPage::aPageClosedUnderARestoreDialogChangesNothing()
{
    QFETCH(int, dialogsAccepted);
    makeStore();
    auto backups = std::make_shared<DiaryBackups>(dbPath());
    await(backups->backUp(StandIn::kPhone));
    m_store->useBackups(backups);
    await(m_store->saveEntry(Entry::empty("2026-12-01"), false, "备份之后写的"));
    open(true);
    int accepted = 0;
    QTimer poll;
    connect(&poll, &QTimer::timeout, this, [&] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!dialog || !dialog->isVisible()) return;
        if (accepted++ < dialogsAccepted) {
            dialog->accept();
            return;
        }
        delete m_page.data();
    });
    poll.start(50);
    button("从备份恢复…")->click();
    QVERIFY(spinUntil([&] { return m_page.isNull(); }));
    poll.stop();
    QTest::qWait(100);
    QCOMPARE(m_store->entries().size(), 1);
    QCOMPARE(m_store->entries().at(0).text, "备份之后写的");
}

void TestSettingsPage::actionsOnAFullDiskSayWhy_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("answer"); // what the file dialog is given, in the chosen folder
    QTest::addColumn<QString>("said");
    QTest::newRow("Markdown") << "导出为 Markdown…"
                              << ""
                              << "导出失败：磁盘空间不足";
    QTest::newRow("JSON") << "导出为 JSON…"
                          << "diary.json"
                          << "导出失败：磁盘空间不足";
    QTest::newRow("the printed book") << "打印成册…"
                                      << "book.pdf"
                                      << "打印失败：磁盘空间不足";
}

// The disk fills up under each writer: the section says so in Chinese, never "已导出", and the
// chosen folder holds nothing.
void TestSettingsPage::actionsOnAFullDiskSayWhy()
{
    QFETCH(QString, action);
    QFETCH(QString, answer);
    QFETCH(QString, said);
    makeStore();
    await(m_store->saveEntry(Entry::empty(QDate::currentDate().toString(Qt::ISODate)), false,
                             QString("比磁盘剩下的地方还长的一篇。").repeated(5000)));
    QVERIFY(spinUntil([&] { return !m_store->syncing(); }));
    open(true);
    QTemporaryDir chosen;
    answerDialogs({answer.isEmpty() ? chosen.path() : chosen.filePath(answer)});
    {
        FileSizeLimit full(48 * 1024);
        button(action)->click();
        QVERIFY(spinUntil([&] { return !result().isEmpty(); }, 20000));
    }
    QVERIFY2(result().startsWith(said), qPrintable(result()));
    const auto inChosen = [&] {
        return QDir(chosen.path())
            .entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    };
    QCOMPARE(inChosen(), QStringList());

    // With room again, the same answers write there.
    answerDialogs({answer.isEmpty() ? chosen.path() : chosen.filePath(answer)});
    button(action)->click();
    QVERIFY(spinUntil([&] { return !result().startsWith(said) && !result().isEmpty(); }, 20000));
    QVERIFY2(result().startsWith("已"), qPrintable(result()));
    QCOMPARE(inChosen(), QStringList{answer.isEmpty() ? "Velloria 导出 " + todayStr() : answer});
}

// The Markdown goes into a folder of its own inside the chosen one, and the result says which.
void TestSettingsPage::aMarkdownExportSaysWhereItWent()
{
    makeStore();
    await(m_store->saveEntry(Entry::empty("2026-12-01"), false, "导出的一篇"));
    open(true);
    QTemporaryDir chosen;
    answerDialogs({chosen.path()});
    button("导出为 Markdown…")->click();
    QVERIFY(spinUntil([&] { return !result().isEmpty(); }, 20000));
    const QString folder = chosen.filePath("Velloria 导出 " + todayStr());
    QVERIFY2(result().startsWith("已导出 ") &&
                 result().endsWith(" 个文件到 " + QDir::toNativeSeparators(folder)),
             qPrintable(result()));
    QVERIFY(QFile::exists(folder + "/2026/12/2026-12-01.md"));
}

// A copy of another account that found its way into the folder is not offered: only what a
// restore takes is listed.
void TestSettingsPage::theRestoreListHoldsOnlyRestorableCopies()
{
    makeStore();
    m_db->setSetting("phone", StandIn::kPhone);
    auto backups = std::make_shared<DiaryBackups>(dbPath());
    await(backups->backUp(StandIn::kPhone));
    {
        const QString other = m_dir.filePath("another-account.db");
        QFile::remove(other);
        auto db = LocalDb::open(other);
        db->setSetting("phone", "13700000000");
    }
    QVERIFY(QFile::copy(m_dir.filePath("another-account.db"),
                        backups->folder(StandIn::kPhone) + "/diary-2026-01-01-120000-000.db"));
    m_store->useBackups(backups);
    open(true);
    int listed = -1;
    QTimer look;
    connect(&look, &QTimer::timeout, this, [&] {
        auto* shown = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (!shown || !shown->isVisible()) return;
        if (auto* list = shown->findChild<QListWidget*>()) listed = list->count();
        shown->reject();
    });
    look.start(50);
    button("从备份恢复…")->click();
    QVERIFY(spinUntil([&] { return listed >= 0; }));
    QCOMPARE(listed, 1);
}

QTEST_MAIN(TestSettingsPage)
#include "tst_settings_page.moc"
