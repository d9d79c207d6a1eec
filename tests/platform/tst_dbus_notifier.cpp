#include "platform/dbus_notifier.h"

#include "support/fake_desktop.h"
#include "support/fake_notifications.h"

#include <QDBusMessage>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace velloria;
using velloria::test::FakeNotifications;
using velloria::test::PrivateBus;

// The notifier against a fake notification server on a private bus of its own.
class TestDBusNotifier : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakeNotifications> m_server;
    int m_connections = 0;

    std::unique_ptr<DBusNotifier> makeNotifier()
    {
        return std::make_unique<DBusNotifier>(
            m_bus->connect(QStringLiteral("notifier-%1").arg(++m_connections)));
    }
    // A notification shown, its id given back.
    uint show(DBusNotifier& notifier)
    {
        QSignalSpy shown(&notifier, &DBusNotifier::shown);
        notifier.notify("今天还没写日记", QString(), "写一篇");
        if (!shown.wait(10000)) return 0;
        return shown.first().first().toUInt();
    }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        if (m_bus->address().isEmpty()) QSKIP("no dbus-daemon to run a private bus with");
    }
    void init() { m_server = std::make_unique<FakeNotifications>(m_bus->connect("server")); }
    void cleanup()
    {
        m_server.reset();
        QDBusConnection::disconnectFromBus("server");
    }

    // What the server is asked to show: the title, the action under its key and a click on the
    // notification itself, the app's desktop entry; a second replaces the first.
    void showsWithItsAction()
    {
        auto notifier = makeNotifier();
        const uint id = show(*notifier);
        QVERIFY(id > 0);
        QCOMPARE(m_server->shown.size(), 1);
        const FakeNotifications::Shown& shown = m_server->shown.first();
        QCOMPARE(shown.summary, "今天还没写日记");
        QCOMPARE(shown.actions, (QStringList{"default", "写一篇", "write", "写一篇"}));
        QVERIFY(shown.hints.contains("desktop-entry"));
        QCOMPARE(shown.replaces, 0u);
        QCOMPARE(show(*notifier), id);
        QCOMPARE(m_server->shown.last().replaces, id);
    }

    // The action and a click on the notification ask for writing; another app's notification,
    // a closed one, or a signal from a peer that is not the server ask for nothing.
    void onlyTheServersClickOnItsOwnNotificationCounts()
    {
        auto notifier = makeNotifier();
        const uint id = show(*notifier);
        QVERIFY(id > 0);
        QSignalSpy wanted(notifier.get(), &DesktopNotifier::actionInvoked);

        QDBusConnection impostor = m_bus->connect("impostor");
        QDBusMessage forged = QDBusMessage::createSignal(
            DBusNotifier::kPath, DBusNotifier::kService, QStringLiteral("ActionInvoked"));
        forged << id << DBusNotifier::kActionKey;
        QVERIFY(impostor.send(forged));
        m_server->click(id + 7, DBusNotifier::kActionKey);
        QTest::qWait(300);
        QCOMPARE(wanted.size(), 0);

        m_server->click(id, DBusNotifier::kActionKey);
        QVERIFY(wanted.wait(10000));
        QCOMPARE(wanted.size(), 1);
        // Closed with the click: a click that comes after is not for a notification shown.
        m_server->click(id, DBusNotifier::kDefaultKey);
        QTest::qWait(300);
        QCOMPARE(wanted.size(), 1);

        const uint again = show(*notifier);
        m_server->click(again, DBusNotifier::kDefaultKey);
        QVERIFY(wanted.wait(10000));
        QDBusConnection::disconnectFromBus("impostor");
    }

    // No server on the bus: nothing shown, said once, the app goes on.
    void noServerShowsNothing()
    {
        m_server.reset();
        QDBusConnection::disconnectFromBus("server");
        auto notifier = makeNotifier();
        QCOMPARE(show(*notifier), 0u);
        QCOMPARE(notifier->shownId(), 0u);
    }
};

QTEST_MAIN(TestDBusNotifier)
#include "tst_dbus_notifier.moc"
