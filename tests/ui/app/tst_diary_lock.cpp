#include "ui/app/diary_lock.h"

#include "core/model/clock.h"
#include "core/reminder/daily_reminder.h"
#include "core/storage/db.h"
#include "core/storage/sqlite_file.h"
#include "core/store/local_encryption.h"
#include "core/store/store.h"
#include "support/fake_desktop.h"
#include "support/fake_notifications.h"
#include "support/memory_credential_store.h"
#include "support/stand_in.h"
#include "support/temp_files.h"
#include "ui/app/diary_app.h"
#include "ui/app/open_diary.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/lock_page.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/export_section.h"
#include "ui/widgets/passcode_dialog.h"
#include "ui/widgets/privacy_section.h"

#include "platform/dbus_lock_triggers.h"
#include "platform/dbus_notifier.h"

#include <QAccessible>
#include <QApplication>
#include <QDBusConnectionInterface>
#include <QDirIterator>
#include <QFile>
#include <QInputMethodEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace velloria;
using namespace velloria::test;

namespace {
// Nine characters, so it clears the dialog's minimum of six when the settings test sets it.
const QString kPasscode = QStringLiteral("一句只有我知道的话");
}

// The app's lock over a real diary file: the lock page at start, the passcode's answers, and a
// lock that keeps the typing and brings the page back.
class TestDiaryLock : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    // Replaced before each test and each data row; makeDiary writes its address into the diary.
    std::unique_ptr<StandIn> m_server;
    // Shared with the lock. The test's own reference keeps the items alive over m_lock.reset() and
    // lets a test look at them or take one away.
    std::shared_ptr<MemoryCredentialStore> m_keychain;
    // Null until start(). Resetting it stands for quitting the app.
    std::unique_ptr<DiaryLock> m_lock;
    // Counts the rows of the D-Bus lock test. The rows run on the same object, so the number goes
    // on from row to row.
    int m_rows = 0;

    // Gives each test function and data row a folder of its own, so no row finds another's diary
    // or key file. The row "no" of a test t gives "t-no/diary_local.db"; a test without rows has
    // no tag and its folder name ends in the hyphen. It has a meaning only while a test runs, as
    // both parts come from QTest.
    QString diaryPath() const
    {
        return m_dir.filePath(QString("%1-%2/diary_local.db")
                                  .arg(QTest::currentTestFunction(), QTest::currentDataTag()));
    }

    // A signed-in diary with one entry, encrypted by `passcode` unless it is empty.
    void makeDiary(const QString& passcode)
    {
        // SQLite creates a missing file but not a missing folder.
        QDir().mkpath(QFileInfo(diaryPath()).path());
        {
            // The inner scope lets go of the database before turnOn below works on the same file.
            auto db = LocalDb::open(diaryPath());
            db->setSetting("server_url", m_server->url());
            db->setSetting("phone", StandIn::kPhone);
            // Both the date and the text are looked for later: as a sign of a leak on the locked
            // page, and as proof that the entry came through encryption, decryption and reopening.
            db->upsertEntry(Entry::empty("2026-12-01").copyWith(false, {.text = "锁里的一篇"}));
        }
        m_keychain = std::make_shared<MemoryCredentialStore>();
        // The token is kept in the credential store, not among the settings written above; a diary
        // counts as signed in here with both halves in place.
        m_keychain->items.insert(DiaryStore::kTokenKey, m_server->signIn());
        // An empty passcode skips this step and leaves the file plain.
        if (!passcode.isEmpty())
            LocalEncryption(diaryPath())
                .turnOn(StandIn::kPhone, passcode, {}, PasscodeHashing::cheapest());
    }

    // May be called again in one test to play a restart, after m_lock.reset(). Without the reset,
    // the new lock would be built while the old one still held the diary, because make_unique runs
    // before the assignment drops the old object.
    void start()
    {
        m_lock = std::make_unique<DiaryLock>(diaryPath(), m_keychain);
        m_lock->start();
    }

    // Goes the user's way, through the field and the Return key, and returns without waiting for
    // the answer. Call it only while locked: an open diary has no lock page, and the pointer is
    // used unchecked.
    void unlockWith(const QString& passcode)
    {
        LockPage* page = m_lock->lockPage();
        page->passcodeField()->setText(passcode);
        QTest::keyClick(page->passcodeField(), Qt::Key_Return);
    }

    // Every text the accessibility interface offers of `root` and what lies in it.
    static QStringList accessibleTexts(QWidget* root)
    {
        QStringList texts;
        // A std::function rather than auto, because the lambda calls itself by name to go down the
        // tree.
        std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
            // A widget or child may have no accessibility interface; its branch then adds nothing.
            if (!a) return;
            for (const auto t : {QAccessible::Name, QAccessible::Description, QAccessible::Value})
                if (!a->text(t).isEmpty()) texts << a->text(t);
            for (int i = 0; i < a->childCount(); ++i)
                walk(a->child(i));
        };
        walk(QAccessible::queryAccessibleInterface(root));
        // The title is shown outside the window too, in a task bar for example, so it is gathered
        // whether or not the tree gave it.
        texts << root->windowTitle();
        return texts;
    }

private slots:
    void initTestCase()
    {
        QStandardPaths::setTestModeEnabled(true); // the app's settings in a place of the test's
        // The paths of all the diaries hang on this folder, so a failure here stops the run before
        // any test.
        QVERIFY(m_dir.isValid());
        applyPaperTheme(*qApp);
    }
    void init() { m_server = std::make_unique<StandIn>(); }
    void cleanup()
    {
        // The lock goes first, so nothing of the app is left to write settings after they are
        // cleared. This runs after a failed test as well, which keeps a half-finished row from
        // leaving its settings to the next.
        m_lock.reset();
        QSettings().clear();
    }

    void withoutAPasscodeTheDiaryOpensAndCannotLock()
    {
        makeDiary(QString());
        start();
        QVERIFY(!m_lock->isLocked());
        QVERIFY(!m_lock->lockPage());
        DiaryApp& window = m_lock->openDiary()->window();
        QVERIFY(window.isVisible());
        QVERIFY(!window.action(DiaryApp::Command::Lock)->isEnabled());
        // Goes past the disabled command: lock() itself has to do nothing when there is no
        // passcode that could open the diary again.
        m_lock->lock();
        QVERIFY(!m_lock->isLocked());
    }

    void theLockedAppShowsNothingOfTheDiary()
    {
        makeDiary(kPasscode);
        start();
        QVERIFY(m_lock->isLocked());
        LockPage* page = m_lock->lockPage();
        QVERIFY(page && page->isVisible());
        QCOMPARE(m_lock->window(), page);
        // Focus can be relied on only once the window system has shown the window, so this wait
        // comes before the focus check.
        QVERIFY(QTest::qWaitForWindowExposed(page));
        QVERIFY(page->passcodeField()->hasFocus());
        QCOMPARE(page->windowTitle(), "Velloria");
        const QStringList texts = accessibleTexts(page);
        // These two show that the walk really reached the page's controls. Without them an empty
        // list would pass the search for leaked text below.
        QVERIFY(texts.contains(LockPage::kPasscode));
        QVERIFY(texts.contains(LockPage::kUnlock));
        for (const QString& t : texts)
            QVERIFY2(!t.contains("锁里") && !t.contains("2026"), qPrintable(t));
        // A diary window may exist as long as it is hidden; a visible one fails the test.
        const QWidgetList windows = QApplication::topLevelWidgets();
        QVERIFY(std::none_of(windows.begin(), windows.end(), [](QWidget* w) {
            return w->isVisible() && qobject_cast<DiaryApp*>(w);
        }));
    }

    void aWrongPasscodeIsSaidAndTheRightOneOpens()
    {
        makeDiary(kPasscode);
        start();
        // A QPointer turns null when the page is deleted, which is how its end is seen below; a
        // plain pointer would dangle.
        QPointer<LockPage> page = m_lock->lockPage();
        unlockWith("不是这句话");
        QVERIFY(spinUntil([&] { return page->message() == LockPage::kWrong; }));
        QVERIFY(m_lock->isLocked());
        QCOMPARE(page->passcodeField()->text(), "不是这句话"); // kept, selected for typing again
        QCOMPARE(page->passcodeField()->selectedText(), "不是这句话");

        unlockWith(kPasscode);
        QVERIFY(spinUntil([&] { return !m_lock->isLocked(); }));
        QVERIFY(spinUntil([&] { return !page; })); // the lock page goes with the lock
        DiaryApp& window = m_lock->openDiary()->window();
        QVERIFY(window.isVisible());
        // The command may become usable a little after the window shows, so it is waited for.
        QVERIFY(spinUntil([&] { return window.action(DiaryApp::Command::Lock)->isEnabled(); }));
        QCOMPARE(m_lock->openDiary()->store().entries().first().text, "锁里的一篇");
    }

    // From the fifth wrong try in a row each next one waits, counted down on the page, and the
    // wait is still there after a restart.
    void wrongTriesWaitAcrossARestart()
    {
        makeDiary(kPasscode);
        start();
        LockPage* page = m_lock->lockPage();
        // One try more than the free ones, so the last is the first to bring a wait. With four
        // free tries, i runs from 0 to 4 and the fifth wrong answer starts the countdown.
        for (int i = 0; i < KeyFile::kFreeTries + 1; ++i) {
            unlockWith(QString("错的第%1次").arg(i));
            // A prefix is compared, not the whole message, since the last try's message goes on
            // with the countdown.
            QVERIFY(spinUntil([&] { return page->message().startsWith(LockPage::kWrong); }));
            // The field takes typing again once a try is dealt with; the next must not start
            // before that.
            QVERIFY(spinUntil([&] { return !page->passcodeField()->isReadOnly(); }));
        }
        QVERIFY2(page->message().contains("秒后再试"), qPrintable(page->message()));
        QVERIFY(!page->unlockButton()->isEnabled());

        m_lock.reset();
        start();
        page = m_lock->lockPage();
        QVERIFY2(page->message().contains("秒后再试"), qPrintable(page->message()));
        QVERIFY(!page->unlockButton()->isEnabled());
        // The wait has to run out by itself within five seconds, after which the right passcode
        // works as usual.
        QVERIFY(spinUntil([&] { return page->unlockButton()->isEnabled(); }, 5000));
        unlockWith(kPasscode);
        QVERIFY(spinUntil([&] { return !m_lock->isLocked(); }));
    }

    void aDamagedKeyFileIsSaidAndLeftAsItIs()
    {
        makeDiary(kPasscode);
        const QString keyPath = LocalEncryption(diaryPath()).keyPath();
        QFile key(keyPath);
        QVERIFY(key.open(QIODevice::ReadWrite));
        // The whole content is kept so that the cut file can be compared at the end. The cut
        // rounds down: 101 bytes would leave 50.
        const QByteArray whole = key.readAll();
        QVERIFY(key.resize(whole.size() / 2));
        // Closed before start(), so the lock reads the shortened file from the disk.
        key.close();
        start();
        QVERIFY(m_lock->isLocked());
        LockPage* page = m_lock->lockPage();
        QVERIFY2(page->message().contains("密钥文件"), qPrintable(page->message()));
        unlockWith(kPasscode);
        QVERIFY(m_lock->isLocked());
        // With the key file unreadable even the right passcode opens nothing, so the way of the
        // forgotten passcode has to stay open.
        QVERIFY(page->forgotButton()->isEnabled());
        QFile again(keyPath);
        QVERIFY(again.open(QIODevice::ReadOnly));
        // Neither the start nor the try to unlock may repair, replace or remove the key file.
        QCOMPARE(again.readAll(), whole.left(whole.size() / 2));
    }

    // "忘记密码？" asks twice before this computer's copy goes; then the diary starts anew, on
    // the sign-in page. Cancelled at either question, nothing is touched.
    void forgettingThePasscodeRemovesThisCopyAfterTwoYeses_data()
    {
        // The texts of the buttons to press, in the order the questions come.
        QTest::addColumn<QStringList>("answers");
        QTest::addColumn<bool>("removed");
        QTest::newRow("no") << QStringList{"取消"} << false;
        QTest::newRow("yes, then no") << QStringList{"删除本机日记…", "取消"} << false;
        QTest::newRow("yes twice") << QStringList{"删除本机日记…", "删除"} << true;
    }
    void forgettingThePasscodeRemovesThisCopyAfterTwoYeses()
    {
        QFETCH(QStringList, answers);
        QFETCH(bool, removed);
        makeDiary(kPasscode);
        // Taken before the lock starts, so the cancelled rows prove that the diary file is the
        // same byte for byte.
        const QByteArray before = test::fileBytes(diaryPath());
        start();
        QStringList asked;
        QTimer answering;
        // A modal question runs its own event loop, and the click that opened it may not return
        // until it is answered. The timer keeps firing inside that loop and presses the button
        // from there.
        connect(&answering, &QTimer::timeout, this, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || answers.isEmpty()) return;
            asked << box->text();
            // Taken off the list before the click, as the click may open the second question at
            // once and its tick needs the next answer. In "yes, then no" the first question gets
            // the delete button and the second the cancel button.
            const QString answer = answers.takeFirst();
            for (QAbstractButton* b : box->buttons())
                if (b->text() == answer) b->click();
        });
        answering.start(20);
        m_lock->lockPage()->forgotButton()->click();
        if (removed) {
            QVERIFY(spinUntil([&] { return !m_lock->isLocked(); }));
            QVERIFY(!QFile::exists(LocalEncryption(diaryPath()).keyPath()));
            QVERIFY(m_lock->openDiary()->store().entries().isEmpty());
            QVERIFY(!m_lock->openDiary()->store().loggedIn());
            QVERIFY(!m_keychain->items.contains(DiaryStore::kTokenKey)); // signed out
        } else {
            // An empty list shows that each expected question was asked and answered; only then
            // does still being locked mean something.
            QVERIFY(spinUntil([&] { return answers.isEmpty(); }));
            QVERIFY(m_lock->isLocked());
            QCOMPARE(test::fileBytes(diaryPath()), before);
        }
        // Checked in all three rows, as the warning belongs to the first question, before anything
        // has been agreed to.
        QVERIFY2(asked.first().contains("还没有同步到服务器的日记会丢失"),
                 qPrintable(asked.first()));
    }

    // The dialog closes only on a passcode that can be used.
    void thePasscodeDialogRefusesWhatCannotBeUsed_data()
    {
        QTest::addColumn<QString>("next");
        QTest::addColumn<QString>("again");
        QTest::addColumn<QString>("problem");
        // Five characters, one below the minimum; "good" has exactly six, so the two rows sit on
        // either side of the limit.
        QTest::newRow("short") << "12345"
                               << "12345"
                               << "密码至少需要 6 个字符";
        // Long enough, and different in the last character alone, so the mismatch is the one thing
        // to refuse.
        QTest::newRow("typed twice differently")
            << "一句只有我知道的话"
            << "一句只有我知道的活" << PasscodeDialog::kMismatch;
        QTest::newRow("good") << "123456"
                              << "123456" << QString();
    }
    void thePasscodeDialogRefusesWhatCannotBeUsed()
    {
        QFETCH(QString, next);
        QFETCH(QString, again);
        QFETCH(QString, problem);
        PasscodeDialog dialog(PasscodeDialog::Mode::Set);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        // Setting a first passcode has no old one to ask for, so the field does not exist.
        QVERIFY(!dialog.currentField());
        QVERIFY(dialog.nextField()->hasFocus());
        // Both signals are counted, so a refusal that leaves the dialog open can be told from a
        // dialog that closed by being rejected.
        QSignalSpy accepted(&dialog, &QDialog::accepted);
        QSignalSpy rejected(&dialog, &QDialog::rejected);
        dialog.nextField()->setText(next);
        QTest::keyClick(dialog.nextField(), Qt::Key_Return); // on to the next field
        QVERIFY(dialog.againField()->hasFocus());
        dialog.againField()->setText(again);
        QTest::keyClick(dialog.againField(), Qt::Key_Return);
        // "short" has a problem, so no accept is expected; "good" has none, so exactly one is.
        QCOMPARE(accepted.count(), problem.isEmpty() ? 1 : 0);
        QCOMPARE(rejected.count(), 0);
        QCOMPARE(dialog.problem(), problem);
    }

    // The settings set a passcode (this computer's copy encrypted, the settings page back with
    // the diary), change it (the old one refused from then on) and remove it (the copy plain).
    void theSettingsSetChangeAndRemoveThePasscode()
    {
        makeDiary(QString());
        start();
        QList<QStringList> answers; // per dialog: the fields' texts, in order
        QTimer answering;
        // Fills whichever dialog is open on a tick. A tick with no passcode dialog, or with no
        // answers queued, does nothing.
        connect(&answering, &QTimer::timeout, this, [&] {
            auto* dialog = qobject_cast<PasscodeDialog*>(QApplication::activeModalWidget());
            if (!dialog || answers.isEmpty()) return;
            QStringList texts = answers.takeFirst();
            // The fields that exist depend on what is being done: two texts to set, three to
            // change, one to remove. A queued list must have as many texts as there are fields,
            // since takeFirst needs a list that isn't empty.
            for (QLineEdit* f : {dialog->currentField(), dialog->nextField(), dialog->againField()})
                if (f) f->setText(texts.takeFirst());
            dialog->accept();
        });
        answering.start(20);
        // Looked up afresh on each call, because setting or removing the passcode closes the diary
        // and opens it again with a new window. In between there is no diary and this gives null.
        const auto section = [&]() -> PrivacySection* {
            if (!m_lock->openDiary()) return nullptr;
            return m_lock->openDiary()->window().findChild<PrivacySection*>();
        };
        // Returning from inside the loop presses the first visible match and skips the failure.
        // QFAIL leaves just this lambda, though the failure is recorded for the test.
        const auto click = [&](const QString& text) {
            for (Button* b : section()->findChildren<Button*>())
                if (b->text() == text && b->isVisible()) return b->click();
            QFAIL(qPrintable("no button " + text));
        };
        m_lock->openDiary()->window().openSettings();
        QVERIFY(spinUntil([&] { return section() && section()->isVisible(); }));

        answers << QStringList{kPasscode, kPasscode};
        click(PrivacySection::kSet);
        // Both halves matter: the passcode is in force, and the diary is open again without having
        // asked for it.
        QVERIFY(spinUntil([&] { return m_lock->hasPasscode() && !m_lock->isLocked(); }, 20000));
        QCOMPARE(sqliteFormOf(diaryPath()), SqliteForm::Encrypted);
        QVERIFY(spinUntil([&] { return section() && section()->isVisible(); }));
        const auto saysPlain = [&] {
            const auto labels = m_lock->openDiary()->window().findChildren<QLabel*>();
            return std::any_of(labels.begin(), labels.end(), [](QLabel* l) {
                return l->text() == ExportSection::kPlain && l->isVisible();
            });
        };
        QVERIFY(saysPlain()); // the exports say once that they are not encrypted

        // The order is current, new, new again. The current one is wrong here, which the dialog
        // cannot tell; the answer comes as the section's status.
        answers << QStringList{"不是这句话", "换了一句新的话", "换了一句新的话"};
        click(PrivacySection::kChange);
        QVERIFY(spinUntil([&] { return section()->status() == LockPage::kWrong; }, 10000));
        answers << QStringList{kPasscode, "换了一句新的话", "换了一句新的话"};
        click(PrivacySection::kChange);
        QVERIFY(spinUntil([&] { return section()->status() == PrivacySection::kChanged; }, 10000));
        // The status alone would not prove the change, so a real lock is tried with the old
        // passcode and then with the new one.
        m_lock->lock();
        unlockWith(kPasscode);
        QVERIFY(spinUntil([&] { return m_lock->lockPage()->message() == LockPage::kWrong; }));
        unlockWith("换了一句新的话");
        QVERIFY(spinUntil([&] { return !m_lock->isLocked(); }));
        QVERIFY(spinUntil([&] { return section() && section()->isVisible(); }));

        answers << QStringList{"换了一句新的话"};
        click(PrivacySection::kRemove);
        QVERIFY(spinUntil([&] { return !m_lock->hasPasscode() && !m_lock->isLocked(); }, 20000));
        QCOMPARE(sqliteFormOf(diaryPath()), SqliteForm::Plain);
        QVERIFY(spinUntil([&] { return section() && section()->isVisible(); }));
        QVERIFY(!saysPlain());
        QVERIFY(!QFile::exists(LocalEncryption(diaryPath()).keyPath()));
        // The entry has been through encryption, a change of passcode and decryption.
        QCOMPARE(m_lock->openDiary()->store().entries().first().text, "锁里的一篇");
    }

    // "用系统钥匙串解锁" keeps a second wrap of the key in the keychain: the diary then opens at
    // start without the passcode; a lock still asks for it; turned off, the start asks again.
    void theKeychainOpensTheDiaryAtStartWhenAsked()
    {
        makeDiary(kPasscode);
        start();
        unlockWith(kPasscode);
        QVERIFY(spinUntil([&] { return !m_lock->isLocked(); }));
        QVERIFY(!m_lock->keychainUnlock());
        // An empty string stands for success.
        QCOMPARE(await(m_lock->setKeychainUnlock(true)), QString());
        QVERIFY(m_lock->keychainUnlock());
        QVERIFY(m_keychain->items.contains(KeyFile::kKeychainItem));

        // The same credential store is handed to the new lock, so the item kept there can open the
        // diary.
        m_lock.reset();
        start();
        QVERIFY(spinUntil([&] { return !m_lock->isLocked(); }));
        QCOMPARE(m_lock->openDiary()->store().entries().first().text, "锁里的一篇");
        m_lock->lock();
        // Something that must not happen cannot be waited for, so the keychain is given a short
        // time in which it could have opened the diary.
        QTest::qWait(200);
        QVERIFY(m_lock->isLocked()); // a lock asks for the passcode all the same
        unlockWith(kPasscode);
        QVERIFY(spinUntil([&] { return !m_lock->isLocked(); }));

        // A keychain that lost its item: the passcode, as without it.
        m_keychain->items.remove(KeyFile::kKeychainItem);
        m_lock.reset();
        start();
        QTest::qWait(300);
        QVERIFY(m_lock->isLocked());
        unlockWith(kPasscode);
        QVERIFY(spinUntil([&] { return !m_lock->isLocked(); }));
        // Turning it off succeeds even though the item was already removed above.
        QCOMPARE(await(m_lock->setKeychainUnlock(false)), QString());
        QVERIFY(!m_lock->keychainUnlock());
        m_lock.reset();
        start();
        QTest::qWait(300);
        QVERIFY(m_lock->isLocked());
    }

    // Each way to lock keeps the open page's typing as its draft and closes the diary; the
    // unlock brings the page back with it.
    void aLockKeepsTheTypingAndTheUnlockBringsThePageBack_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("立即锁定") << "command";
        QTest::newRow("屏幕锁定") << "screen";
        QTest::newRow("系统睡眠") << "sleep";
    }
    void aLockKeepsTheTypingAndTheUnlockBringsThePageBack()
    {
        QFETCH(QString, how);
        PrivateBus sessionBus, systemBus;
        // Without a daemon there is nothing to send the lock signals over, so the row is skipped,
        // not failed.
        if (sessionBus.address().isEmpty() || systemBus.address().isEmpty())
            QSKIP("no dbus-daemon to run private buses with");
        // Names of their own for each row: a connection's name is the process's for good.
        const QString row = QString::number(++m_rows);
        // On the bus before the triggers are made, so that they have a session to find.
        FakeDesktop onSystem(systemBus.connect("fake-system-" + row));
        makeDiary(kPasscode);
        start();
        // Triggers that listen: the session found, every signal subscribed to on both buses.
        auto triggers = std::make_unique<DBusLockTriggers>(
            sessionBus.connect("lock-session-" + row), systemBus.connect("lock-system-" + row));
        // The spy is attached before the event loop runs again, so the signal cannot slip by
        // unseen.
        QSignalSpy resolved(triggers.get(), &DBusLockTriggers::sessionResolved);
        QVERIFY(resolved.wait(10000));
        // A bus handles the messages of one connection in order. Once this later call is answered,
        // the subscriptions sent before it are in place, and a signal sent from then on is not
        // missed.
        for (const QString& name : {"lock-session-" + row, "lock-system-" + row})
            QDBusConnection(name).interface()->isServiceRegistered("x.y"); // a round trip
        m_lock->useTriggers(std::move(triggers));
        unlockWith(kPasscode);
        QVERIFY(spinUntil([&] { return !m_lock->isLocked(); }));
        DiaryApp* window = &m_lock->openDiary()->window();
        window->resize(1000, 700);
        QAction* write = window->action(DiaryApp::Command::New);
        QVERIFY(spinUntil([&] { return write->isEnabled(); }));
        write->trigger();
        EntryPage* page = nullptr;
        QVERIFY(spinUntil([&] { return (page = qobject_cast<EntryPage*>(window->openPage())); }));
        QVERIFY(spinUntil([&] { return page->textField()->isVisible(); }));
        page->textField()->setFocus();
        QInputMethodEvent typed; // as an input method commits Chinese
        typed.setCommitString("锁屏前没保存的字");
        QApplication::sendEvent(page->textField(), &typed);
        QCOMPARE(page->textField()->toPlainText(), "锁屏前没保存的字");

        // Set up just before the trigger, so the count below covers this one lock and shows that
        // it is announced once.
        QSignalSpy locked(m_lock.get(), &DiaryLock::locked);
        if (how == "command")
            QTest::keyClick(window, Qt::Key_L, Qt::ControlModifier);
        else if (how == "screen")
            onSystem.lock();
        else
            onSystem.prepareForSleep(true);
        QVERIFY(spinUntil([&] { return m_lock->isLocked(); }));
        QCOMPARE(locked.count(), 1);
        QVERIFY(m_lock->lockPage()->isVisible());
        // The diary's files are closed: nothing of it is held by this process. The typing kept
        // as a draft is in no file under the diary's folder, nor in the app's settings, and no
        // file there is a plain SQLite file.
        QVERIFY(!m_lock->openDiary());
        // Settings may still be in memory; written out now, their file can be searched with the
        // rest.
        QSettings().sync();
        QStringList files{QSettings().fileName()};
        // Hidden files and subfolders are included, so side files that a database leaves next to
        // itself are searched too.
        QDirIterator under(QFileInfo(diaryPath()).path(), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (under.hasNext())
            files << under.next();
        // The count keeps the search from passing merely because it found few files to look at.
        QVERIFY(files.size() >= 5); // the diary, its drafts, its index, its key, the settings
        const QString word = "锁屏前没保存的字";
        // SQLite can store text as UTF-8 or UTF-16, so both forms are searched for. The eight
        // characters are 24 bytes in the first and 16 in the second.
        const QByteArray utf16(reinterpret_cast<const char*>(word.utf16()), word.size() * 2);
        for (const QString& file : files) {
            const QByteArray bytes = test::fileBytes(file);
            QVERIFY2(!bytes.contains(word.toUtf8()) && !bytes.contains(utf16), qPrintable(file));
            // A plain SQLite file begins with these bytes.
            QVERIFY2(!bytes.startsWith("SQLite format 3"), qPrintable(file));
        }

        unlockWith(kPasscode);
        QVERIFY(spinUntil([&] { return !m_lock->isLocked(); }));
        // The earlier window went with the closed diary, so both the window and the page have to
        // be fetched again.
        window = &m_lock->openDiary()->window();
        QVERIFY(spinUntil(
            [&] { return (page = qobject_cast<EntryPage*>(window->openPage())) != nullptr; }));
        QCOMPARE(page->textField()->toPlainText(), "锁屏前没保存的字");
    }

    // 每天提醒我写日记 end to end: the desktop's notification server shows the reminder at its
    // time, and its "写一篇" brings the minimised window back with a new entry, the caret in it.
    void theReminderBringsANewEntryForward()
    {
        PrivateBus bus;
        if (bus.address().isEmpty()) QSKIP("no dbus-daemon to run a private bus with");
        FakeNotifications server(bus.connect("notifications"));
        makeDiary(QString());
        start();
        DiaryApp* window = &m_lock->openDiary()->window();
        QAction* write = window->action(DiaryApp::Command::New);
        QVERIFY(spinUntil([&] { return write->isEnabled(); }));
        const QDate today(2026, 12, 17); // the diary's entry is of 1 December
        // The clock counts in microseconds, hence the factor of 1000. It starts a minute before
        // the reminder's time, so 21:00 is still ahead when the reminder is set up.
        Clock::pin(QDateTime(today, QTime(20, 59)).toMSecsSinceEpoch() * 1000);
        DailyReminder::setEnabled(true);
        DailyReminder::setTime(QTime(21, 0));
        m_lock->useNotifier(std::make_unique<DBusNotifier>(bus.connect("reminder")));
        window->showMinimized();
        // Moves the pinned clock to the exact minute; check() is then called by hand instead of
        // waiting for real time to pass.
        Clock::pin(QDateTime(today, QTime(21, 0)).toMSecsSinceEpoch() * 1000);
        m_lock->reminder()->check();
        QVERIFY(spinUntil([&] { return server.shown.size() == 1; }));
        QCOMPARE(server.shown.first().summary, DailyReminder::kTitle);
        // The cast holds because useNotifier was given a DBusNotifier above.
        auto* notifier = static_cast<DBusNotifier*>(&m_lock->reminder()->notifier());
        // The server records the notification before its reply brings the id back. Until then the
        // id is 0, and the click below needs the real one.
        QVERIFY(spinUntil([&] { return notifier->shownId() != 0; }));

        server.click(notifier->shownId(), DBusNotifier::kActionKey);
        EntryPage* page = nullptr;
        QVERIFY(spinUntil([&] { return (page = qobject_cast<EntryPage*>(window->openPage())); }));
        QVERIFY(!window->isMinimized());
        QVERIFY(window->isVisible());
        // The new entry takes its date from the pinned clock, not from the day the test is run.
        QCOMPARE(page->entry().entryDate, "2026-12-17");
        QVERIFY(spinUntil([&] { return QApplication::focusWidget() == page->textField(); }));
        // The pin holds for the whole process and would otherwise reach into whatever runs next.
        Clock::pin(std::nullopt);
        // Named connections belong to the process, not to the objects using them, so they are
        // dropped here while the private bus still runs.
        QDBusConnection::disconnectFromBus("notifications");
        QDBusConnection::disconnectFromBus("reminder");
    }
};

// The class with Q_OBJECT is declared in a .cpp file, so its generated moc code has to be included
// below it.
QTEST_MAIN(TestDiaryLock)
#include "tst_diary_lock.moc"
