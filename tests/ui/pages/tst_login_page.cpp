#include "ui/pages/login_page.h"

#include "core/store/store.h"
#include "support/memory_credential_store.h"
#include "support/stand_in.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

using namespace velloria;
using namespace velloria::test;
using server::Fault;
using Kind = server::Fault::Kind;
using namespace std::chrono_literals;

// The sign-in page typed into and pressed, with a signed-out store and the stand-in server.
class TestLoginPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<StandIn> m_server;
    std::shared_ptr<LocalDb> m_db;
    std::shared_ptr<MemoryCredentialStore> m_keychain;
    std::unique_ptr<DiaryStore> m_store;
    std::unique_ptr<LoginPage> m_page;

    QString dbPath() const
    {
        // Rows of one data-driven test share a function name and so a file; init removes what the
        // previous row left.
        return m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction()));
    }
    QPushButton* button() const { return m_page->findChild<QPushButton*>(); }
    // The error line, or a null text when none shows.
    QString error() const
    {
        // The error label is recognised by its red colour in the style sheet, so a change of that
        // colour in the page must be made here too. isVisible also needs the page itself to be
        // shown.
        for (QLabel* l : m_page->findChildren<QLabel*>())
            if (l->isVisible() && l->styleSheet().contains("#c62828")) return l->text();
        return {};
    }
    void type(const QString& phone, const QString& password)
    {
        m_page->phoneField()->setText(phone);
        m_page->passwordField()->setText(password);
    }
    int attempts() const { return m_server->requests().filter("POST /api/auth/login").size(); }

private slots:
    void initTestCase() { applyPaperTheme(*qApp); }
    void init()
    {
        m_server = std::make_unique<StandIn>();
        m_server->db().setAccount(StandIn::kPhone, StandIn::kPassword);
        QFile::remove(dbPath());
        m_db = LocalDb::open(dbPath());
        m_keychain = std::make_shared<MemoryCredentialStore>();
        m_store = std::make_unique<DiaryStore>(m_db, m_keychain, m_server->url());
        // The limit sits between the delays used below: a 1500ms answer runs into it, while one
        // held for 200ms still arrives in time.
        m_store->setApiLimits({.signIn = 400ms});
        await(m_store->load());
        m_page = std::make_unique<LoginPage>(*m_store);
        m_page->resize(800, 600);
        m_page->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_page.get()));
        // Keyboard focus belongs to the active window, and theCard checks hasFocus.
        QApplication::setActiveWindow(m_page.get());
    }
    void cleanup()
    {
        // A sign-in that succeeded may have left a sync running; let it end while the server still
        // answers.
        spinUntil([&] { return !m_store->syncing(); });
        // The page holds a reference to the store and the store calls the server, so they go in
        // that order.
        m_page.reset();
        m_store.reset();
        m_server.reset();
    }

    void theCard()
    {
        QVERIFY(m_page->phoneField()->hasFocus());
        QWidget* card = m_page->phoneField()->parentWidget();
        QVERIFY(card->width() <= LoginPage::kCardWidth);
        QCOMPARE(card->geometry().center().x(), m_page->rect().center().x());
        QCOMPARE(m_page->passwordField()->echoMode(), QLineEdit::Password);
        for (const QString& name : {QString("手机号"), QString("密码")}) {
            QLineEdit* field = name == "手机号" ? m_page->phoneField() : m_page->passwordField();
            QCOMPARE(QAccessible::queryAccessibleInterface(field)->text(QAccessible::Name), name);
        }
        QCOMPARE(button()->text(), "登录");
        QCOMPARE(error(), QString());
    }

    void failuresAreSaid_data()
    {
        QTest::addColumn<QString>("fault");
        QTest::addColumn<QString>("password");
        QTest::addColumn<QString>("said");
        QTest::newRow("401: wrong password") << ""
                                             << "wrong" << LoginPage::kWrongPassword;
        QTest::newRow("401: both fields empty") << "empty"
                                                << "" << LoginPage::kWrongPassword;
        QTest::newRow("502") << "502" << StandIn::kPassword << "服务器错误(502)";
        QTest::newRow("no answer in time") << "delay" << StandIn::kPassword << LoginPage::kNoServer;
        QTest::newRow("a reply that is not UTF-8")
            << "bytes" << StandIn::kPassword << LoginPage::kNoServer;
        QTest::newRow("connection dropped") << "drop" << StandIn::kPassword << LoginPage::kNoServer;
        // The masked number keeps the first three and last four digits: 13800000000 reads
        // 138****0000.
        QTest::newRow("another account has unsent entries")
            << "other" << StandIn::kPassword
            << "本机还有账号 138****0000 未同步的日记，请先用该账号登录同步";
    }

    void failuresAreSaid()
    {
        QFETCH(QString, fault);
        QFETCH(QString, password);
        QFETCH(QString, said);
        const std::string path = "/api/auth/login";
        // "empty" and the blank fault match none of these branches: the server runs unaltered and
        // refuses the credentials itself.
        if (fault == "502") m_server->fail({.path = path, .status = 502});
        if (fault == "delay") m_server->fail({.path = path, .kind = Kind::Delay, .delay = 1500ms});
        if (fault == "bytes") m_server->fail({.path = path, .kind = Kind::NonUtf8});
        if (fault == "drop") m_server->fail({.path = path, .kind = Kind::Drop});
        if (fault == "other") {
            m_db->setSetting("phone", "13800000000");
            m_db->upsertEntry(Entry::empty("2026-12-01").copyWith(true, {.text = "没发出去"}));
        }
        type(fault == "empty" ? "" : StandIn::kPhone, password);

        QTest::keyClick(m_page->passwordField(), Qt::Key_Return);
        QCOMPARE(button()->text(), "登录中…");
        QVERIFY(!button()->isEnabled());
        // While busy, Enter sends nothing more.
        QTest::keyClick(m_page->passwordField(), Qt::Key_Return);

        QVERIFY(spinUntil([&] { return button()->isEnabled(); }, 5000));
        QCOMPARE(error(), said);
        QCOMPARE(button()->text(), "登录");
        QVERIFY(!m_store->loggedIn());
        // One request, despite the second Enter. This holds for the row with another account's
        // entries too, so that refusal comes after the server has been asked.
        QCOMPARE(attempts(), 1);
        // The fields stay as typed, to be corrected.
        QCOMPARE(m_page->passwordField()->text(), password);
    }

    void aSecondAttemptClearsTheErrorAndSignsIn()
    {
        type(StandIn::kPhone, "wrong");
        button()->click();
        QVERIFY(spinUntil([&] { return error() == LoginPage::kWrongPassword; }));

        // Blanks around the phone go; the password is sent as typed.
        m_server->fail({.path = "/api/auth/login", .kind = Kind::Delay, .delay = 200ms});
        type(QString("  ") + StandIn::kPhone + "\t", StandIn::kPassword);
        button()->click();
        QCOMPARE(error(), QString()); // gone as soon as it starts
        QVERIFY(spinUntil([&] { return m_store->loggedIn(); }));
        QCOMPARE(m_store->phone(), StandIn::kPhone);
        // Signed in: the page stays busy until the app root takes it away.
        QCOMPARE(button()->text(), "登录中…");
        QVERIFY(!button()->isEnabled());
    }

    void blanksInThePasswordAreSent()
    {
        m_server->db().setAccount(StandIn::kPhone, " pw with blanks ");
        type(StandIn::kPhone, " pw with blanks ");
        button()->click();
        QVERIFY(spinUntil([&] { return m_store->loggedIn(); }));
    }

    void anAnswerAfterThePageWentChangesNothing()
    {
        // The answer is held back so that the page is destroyed while the request is still open.
        m_server->fail({.path = "/api/auth/login", .kind = Kind::Delay, .delay = 200ms});
        type(StandIn::kPhone, "wrong");
        button()->click();
        m_page.reset();
        // The request must outlive the page that started it. The wait that follows is longer than
        // the 200ms delay, so the refusal comes in before the last check.
        QVERIFY(spinUntil([&] { return attempts() == 1; }));
        QTest::qWait(300); // the failure arrives with no page to show it on
        QVERIFY(!m_store->loggedIn());
    }
};

QTEST_MAIN(TestLoginPage)
#include "tst_login_page.moc"
