/*
 * Drives DBusLockTriggers over real D-Bus traffic and checks which lock reasons come out, which
 * login session is found and how long sleep is held back. The two buses and the fake desktop on
 * each live for the whole run; init puts the fakes back to their defaults before a test or data
 * row, and cleanup drops the connections it used. A test makes its triggers, waits for
 * sessionResolved, attaches a spy and lets a fake send a signal. Delivery is asynchronous, so
 * tests poll for the expected outcome or wait for a mark sent behind the signal.
 */
#include "platform/dbus_lock_triggers.h"

#include "support/fake_desktop.h"

#include <QDBusConnectionInterface>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace velloria;
using velloria::test::FakeDesktop;
using velloria::test::PrivateBus;
using Reason = LockTriggers::Reason;

using Signal = std::function<void(FakeDesktop&)>;
// Lets a data row carry the signal to send as a callable, stored by addColumn and taken out again
// by QFETCH.
Q_DECLARE_METATYPE(Signal)

// The Linux triggers against a fake logind and fake screen savers, on two private buses that
// stand for the session's and the system's: each is its own dbus-daemon, so a signal on the
// wrong bus is a real miss.
class TestDBusLockTriggers : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_sessionBus, m_systemBus;
    std::unique_ptr<FakeDesktop> m_onSession, m_onSystem;
    // Counts on over the whole run so that no name comes twice: the first triggers get triggers-1
    // and triggers-2, the next triggers-3 and triggers-4.
    int m_connections = 0;
    // Connections for cleanup to close, in the order they were made. After makeTriggers the
    // session bus's name is last but one and the system bus's is last; the lookups with end()[-2]
    // and end()[-1] rely on that.
    QStringList m_names;
    // XDG_SESSION_ID as the test process inherited it, kept for cleanupTestCase to put back.
    QByteArray m_sessionId;

    QDBusConnection connect(PrivateBus& bus)
    {
        const QString name = QStringLiteral("triggers-%1").arg(++m_connections);
        m_names << name;
        return bus.connect(name);
    }

    std::unique_ptr<DBusLockTriggers> makeTriggers()
    {
        // Two statements rather than two arguments of one call, whose order C++ leaves open: the
        // session bus's name has to enter m_names first.
        QDBusConnection session = connect(*m_sessionBus);
        QDBusConnection system = connect(*m_systemBus);
        return std::make_unique<DBusLockTriggers>(session, system);
    }

    // Triggers that listen: the session found, every signal subscribed to on both buses.
    std::unique_ptr<DBusLockTriggers> listeningTriggers()
    {
        auto triggers = makeTriggers();
        QSignalSpy resolved(triggers.get(), &DBusLockTriggers::sessionResolved);
        // Null tells the caller that no answer came within 10 seconds, hence the QVERIFY(triggers)
        // in the tests. A session that was looked for and not found still counts as resolved.
        if (!resolved.wait(10000)) return nullptr;
        settle(m_names.end()[-2]);
        settle(m_names.end()[-1]);
        return triggers;
    }

    // A round trip to the bus daemon on a connection: what it asked the daemon for before (to
    // hear a signal) is in place after.
    static void settle(const QString& connection)
    {
        // The call blocks until the daemon replies, and the daemon handles one connection's
        // messages in order. The answer itself is of no interest, so any well-formed bus name will
        // do. The connection must be open.
        QDBusConnection(connection).interface()->isServiceRegistered(QStringLiteral("x.y"));
    }

    // Whether the triggers' connection has passed on everything the fake sent so far: a mark
    // sent after it, from the same peer on the same bus, has come through.
    bool heardAll(FakeDesktop& fake, const QString& connection)
    {
        // D-Bus keeps the order of messages from one sender only, so the mark has to come from the
        // fake that sent the signal. This is what lets a test conclude that nothing was reported
        // without sleeping for a guessed time.
        return PrivateBus::heardMark(connection, [&fake] { fake.mark(); });
    }

private slots:
    void initTestCase()
    {
        m_sessionBus = std::make_unique<PrivateBus>();
        m_systemBus = std::make_unique<PrivateBus>();
        if (m_sessionBus->address().isEmpty() || m_systemBus->address().isEmpty())
            QSKIP("no dbus-daemon to run private buses with");
        m_onSession = std::make_unique<FakeDesktop>(m_sessionBus->connect("fake-session"));
        m_onSystem = std::make_unique<FakeDesktop>(m_systemBus->connect("fake-system"));
        m_sessionId = qgetenv("XDG_SESSION_ID");
        // Left in place, the inherited ID would add a GetSession lookup that the "graphical
        // session" row does not expect.
        qunsetenv("XDG_SESSION_ID");
    }

    void init()
    {
        // Undoes what earlier tests changed on the shared fakes: findsTheSession narrows the
        // answers, while screenSaverStartedLater and withoutLogind take the names away. Calls are
        // cleared because tests compare the recorded list as a whole.
        for (FakeDesktop* fake : {m_onSession.get(), m_onSystem.get()}) {
            fake->answersByPid = true;
            fake->answersIds = QStringList{QStringLiteral("auto")};
            fake->calls.clear();
            fake->ownNames(true);
        }
    }

    void cleanup()
    {
        // Also runs after a failed check, so a row's session ID cannot reach the next row.
        qunsetenv("XDG_SESSION_ID");
        for (const QString& name : std::as_const(m_names))
            QDBusConnection::disconnectFromBus(name);
        m_names.clear();
    }

    void cleanupTestCase()
    {
        // The fakes go before the connections they were built on are closed.
        if (!m_sessionId.isEmpty()) qputenv("XDG_SESSION_ID", m_sessionId);
        m_onSession.reset();
        m_onSystem.reset();
        QDBusConnection::disconnectFromBus("fake-session");
        QDBusConnection::disconnectFromBus("fake-system");
    }

    void eachTriggerLocksOnce_data()
    {
        QTest::addColumn<QString>("bus"); // where the signal is sent
        QTest::addColumn<Signal>("signal");
        QTest::addColumn<QList<Reason>>("wanted");

        const QList<Reason> screen{Reason::ScreenLocked};
        const QList<Reason> none;
        using F = FakeDesktop&;
        // Converts each lambda to Signal, so that rows of different lambda types fit the one
        // column.
        const auto row = [](const char* name, const char* bus, auto signal, QList<Reason> wanted) {
            QTest::newRow(name) << QString::fromLatin1(bus) << Signal(signal) << wanted;
        };
        row(
            "logind Lock", "system", [](F f) { f.lock(); }, screen);
        row(
            "logind Unlock", "system", [](F f) { f.unlock(); }, none);
        row(
            "Lock of another session", "system", [](F f) { f.lock(f.kOtherSession); }, none);
        row(
            "LockedHint true", "system", [](F f) { f.setLockedHint(true); }, screen);
        row(
            "LockedHint false", "system", [](F f) { f.setLockedHint(false); }, none);
        row(
            "LockedHint of another session", "system",
            [](F f) { f.setLockedHint(true, f.kOtherSession); }, none);
        row(
            "another property", "system", [](F f) { f.setIdleHint(true); }, none);
        // Going to sleep has a reason of its own; the comparison would fail on ScreenLocked here.
        row(
            "PrepareForSleep true", "system", [](F f) { f.prepareForSleep(true); },
            QList<Reason>{Reason::SystemSleeping});
        row(
            "PrepareForSleep false", "system", [](F f) { f.prepareForSleep(false); }, none);
        row(
            "freedesktop screen saver on", "session",
            [](F f) { f.screenSaverActive(f.kFreedesktopSaver, true); }, screen);
        row(
            "freedesktop screen saver off", "session",
            [](F f) { f.screenSaverActive(f.kFreedesktopSaver, false); }, none);
        row(
            "GNOME screen saver on", "session",
            [](F f) { f.screenSaverActive(f.kGnomeSaver, true); }, screen);
        row(
            "GNOME screen saver off", "session",
            [](F f) { f.screenSaverActive(f.kGnomeSaver, false); }, none);
        // Each source is heard on its own bus only.
        row(
            "logind Lock on the session bus", "session", [](F f) { f.lock(); }, none);
        row(
            "PrepareForSleep on the session bus", "session", [](F f) { f.prepareForSleep(true); },
            none);
        row(
            "screen saver on the system bus", "system",
            [](F f) { f.screenSaverActive(f.kGnomeSaver, true); }, none);
    }

    void eachTriggerLocksOnce()
    {
        QFETCH(QString, bus);
        QFETCH(Signal, signal);
        QFETCH(QList<Reason>, wanted);

        const auto triggers = listeningTriggers();
        QVERIFY(triggers);
        // Checked before sending: with no session found, the rows about another session would pass
        // for the wrong reason.
        QCOMPARE(triggers->session(), FakeDesktop::kSession);
        QSignalSpy spy(triggers.get(), &LockTriggers::lockWanted);

        const bool system = bus == "system";
        FakeDesktop& fake = system ? *m_onSystem : *m_onSession;
        signal(fake);
        // Picks the triggers' connection on the bus the fake used: for "system" the last name, for
        // "session" the one before it.
        QVERIFY(heardAll(fake, m_names.end()[system ? -1 : -2]));

        QList<Reason> heard;
        for (const QList<QVariant>& args : std::as_const(spy))
            heard << args.at(0).value<Reason>();
        // Compares the whole list, so a missing lock, a second one and a wrong reason all fail.
        QCOMPARE(heard, wanted);
    }

    // logind names the session of an app started by the user's service manager (outside any
    // session) only by the session ID it inherited, or as the user's graphical session.
    void findsTheSession_data()
    {
        QTest::addColumn<bool>("byPid");
        QTest::addColumn<QString>("sessionId"); // XDG_SESSION_ID
        QTest::addColumn<QStringList>("answersIds");
        QTest::addColumn<QString>("session");
        QTest::addColumn<QStringList>("asked");

        // The triggers run inside this process, so its own PID is the one they must ask about.
        const QString pid = QString::number(QCoreApplication::applicationPid());
        const QString byPid = "GetSessionByPID " + pid;
        // The first answer ends the search: "c2" and "auto" would be answered too, yet one lookup
        // is expected.
        QTest::newRow("by process") << true << "c2" << QStringList{"c2", "auto"}
                                    << FakeDesktop::kSession << QStringList{byPid};
        QTest::newRow("by session ID")
            << false << "c2" << QStringList{"c2"} << FakeDesktop::kSession
            << QStringList{byPid, "GetSession c2"};
        // An empty ID leaves the variable unset, so the search goes from the PID straight to
        // "auto".
        QTest::newRow("graphical session")
            << false << "" << QStringList{"auto"} << FakeDesktop::kSession
            << QStringList{byPid, "GetSession auto"};
        // The fake does not answer for c9, so the search must go on to "auto" instead of giving
        // up.
        QTest::newRow("stale session ID")
            << false << "c9" << QStringList{"auto"} << FakeDesktop::kSession
            << QStringList{byPid, "GetSession c9", "GetSession auto"};
        QTest::newRow("none") << false << "c9" << QStringList{} << QString()
                              << QStringList{byPid, "GetSession c9", "GetSession auto"};
    }

    void findsTheSession()
    {
        QFETCH(bool, byPid);
        QFETCH(QString, sessionId);
        QFETCH(QStringList, answersIds);
        QFETCH(QString, session);
        QFETCH(QStringList, asked);

        m_onSystem->answersByPid = byPid;
        m_onSystem->answersIds = answersIds;
        if (!sessionId.isEmpty()) qputenv("XDG_SESSION_ID", sessionId.toUtf8());
        // Has to be set up before the triggers exist. It also checks the message: Qt Test fails a
        // test whose expected message does not come.
        if (session.isEmpty())
            QTest::ignoreMessage(QtInfoMsg, QRegularExpression("logind names no session"));

        const auto triggers = makeTriggers();
        QSignalSpy resolved(triggers.get(), &DBusLockTriggers::sessionResolved);
        QVERIFY(resolved.wait(10000));
        QCOMPARE(resolved.at(0).at(0).toString(), session);
        QCOMPARE(triggers->session(), session);
        // The pattern matches GetSessionByPID and GetSession alike and keeps their order, leaving
        // out other calls such as Inhibit.
        QStringList lookups = m_onSystem->calls.filter(QRegularExpression("^GetSession"));
        QCOMPARE(lookups, asked);
        QVERIFY(m_onSession->calls.filter(QRegularExpression("^GetSession")).isEmpty());
    }

    // logind keeps the machine awake until the diary is locked, and no longer.
    void sleepWaitsForTheLock()
    {
        const auto triggers = listeningTriggers();
        QVERIFY(triggers);
        // Polled, since listeningTriggers waits for the session and the subscriptions but not for
        // the delay.
        QTRY_VERIFY(triggers->holdsSleepDelay());
        QCOMPARE(m_onSystem->calls.filter("Inhibit"), QStringList{"Inhibit sleep delay"});
        QVERIFY(m_onSystem->delayHeld());

        bool heldWhileLocking = false;
        // Samples the fake's view at the moment lockWanted is emitted. The flag stays false if the
        // signal never comes, so the check below covers both the lock and its timing.
        QObject::connect(triggers.get(), &LockTriggers::lockWanted, this,
                         [&] { heldWhileLocking = m_onSystem->delayHeld(); });
        m_onSystem->prepareForSleep(true);
        QTRY_VERIFY(!m_onSystem->delayHeld());
        QVERIFY(heldWhileLocking);
        QVERIFY(!triggers->holdsSleepDelay());

        // Awake again: the next sleep waits too.
        m_onSystem->prepareForSleep(false);
        QTRY_VERIFY(triggers->holdsSleepDelay());
        // One from the start and one after waking.
        QCOMPARE(m_onSystem->calls.filter("Inhibit").size(), 2);
        QVERIFY(m_onSystem->delayHeld());
    }

    // A screen saver that starts after the app (or restarts) is heard.
    void screenSaverStartedLater()
    {
        // Taken away before the triggers are made, so they subscribe while the screen savers'
        // names have no owner.
        m_onSession->ownNames(false);
        const auto triggers = listeningTriggers();
        QVERIFY(triggers);
        QSignalSpy spy(triggers.get(), &LockTriggers::lockWanted);
        m_onSession->ownNames(true);
        m_onSession->screenSaverActive(FakeDesktop::kGnomeSaver, true);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    }

    // Without logind (a container, another init system) the screen savers still lock; the
    // absence is told once.
    void withoutLogind()
    {
        m_onSystem->ownNames(false);
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("no logind"));
        // sessionResolved must come even without logind, with an empty session, or this would
        // return null.
        const auto triggers = listeningTriggers();
        QVERIFY(triggers);
        QCOMPARE(triggers->session(), QString());
        QVERIFY(!triggers->holdsSleepDelay());
        QSignalSpy spy(triggers.get(), &LockTriggers::lockWanted);
        m_onSession->screenSaverActive(FakeDesktop::kFreedesktopSaver, true);
        QTRY_COMPARE_WITH_TIMEOUT(spy.size(), 1, 10000);
    }

    // No bus at all (a session without D-Bus): nothing to hear, nothing fails, nothing waits.
    void withoutBuses()
    {
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("no session bus"));
        QTest::ignoreMessage(QtInfoMsg, QRegularExpression("no system bus"));
        const QString nowhere = QStringLiteral("unix:path=/nonexistent/bus");
        // No socket exists at that path, so both connections are made but not connected. Their
        // names go into m_names for cleanup to release.
        DBusLockTriggers triggers(QDBusConnection::connectToBus(nowhere, "nowhere-1"),
                                  QDBusConnection::connectToBus(nowhere, "nowhere-2"));
        m_names << "nowhere-1"
                << "nowhere-2";
        // Attached after construction, so the triggers must report from the event loop and not
        // from their constructor, even with nothing to ask.
        QSignalSpy resolved(&triggers, &DBusLockTriggers::sessionResolved);
        QVERIFY(resolved.wait(10000));
        QCOMPARE(resolved.at(0).at(0).toString(), QString());
        QVERIFY(!triggers.holdsSleepDelay());
    }
};

QTEST_GUILESS_MAIN(TestDBusLockTriggers)
#include "tst_dbus_lock_triggers.moc"
