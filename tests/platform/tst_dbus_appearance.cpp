#include "platform/dbus_appearance.h"

#include "support/fake_desktop.h"
#include "support/fake_portal.h"

#include <QDBusMessage>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

#include <memory>

using namespace velloria;
using velloria::test::FakePortal;
using velloria::test::PrivateBus;
using Scheme = DesktopAppearance::Scheme;

Q_DECLARE_METATYPE(std::optional<DesktopAppearance::Scheme>)

// The desktop's light or dark read from a fake desktop portal on a private bus of its own.
class TestDBusAppearance : public QObject {
    Q_OBJECT

    std::unique_ptr<PrivateBus> m_bus;
    std::unique_ptr<FakePortal> m_portal;
    int m_connections = 0;

    std::unique_ptr<DBusAppearance> makeAppearance()
    {
        return std::make_unique<DBusAppearance>(m_bus->connect(appConnection(++m_connections)));
    }
    static QString appConnection(int n) { return QStringLiteral("app-%1").arg(n); }
    // Whether the last appearance made has heard everything the portal (and the connections
    // named in `flushed`) sent so far.
    bool heardAll(const QStringList& flushed = {})
    {
        return PrivateBus::heardMark(
            appConnection(m_connections), [this] { m_portal->mark(); }, flushed);
    }

private slots:
    void initTestCase()
    {
        m_bus = std::make_unique<PrivateBus>();
        if (m_bus->address().isEmpty()) QSKIP("no dbus-daemon to run a private bus with");
    }
    void init() { m_portal = std::make_unique<FakePortal>(m_bus->connect("portal")); }
    void cleanup()
    {
        m_portal.reset();
        QDBusConnection::disconnectFromBus("portal");
    }

    // The portal's answer, a number in a variant inside a variant, read as its scheme; a value
    // the portal's rules do not name means no preference; a value that is no number, nothing.
    void readsTheSetting_data()
    {
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<bool>("oneVariant");
        QTest::addColumn<std::optional<Scheme>>("expected");
        QTest::newRow("dark") << QVariant::fromValue(uint(1)) << false
                              << std::optional(Scheme::Dark);
        QTest::newRow("light") << QVariant::fromValue(uint(2)) << false
                               << std::optional(Scheme::Light);
        QTest::newRow("no preference")
            << QVariant::fromValue(uint(0)) << false << std::optional(Scheme::NoPreference);
        QTest::newRow("unknown number")
            << QVariant::fromValue(uint(9)) << false << std::optional(Scheme::NoPreference);
        QTest::newRow("one variant, as ReadOne answers")
            << QVariant::fromValue(uint(1)) << true << std::optional(Scheme::Dark);
        QTest::newRow("a word") << QVariant(QStringLiteral("dark")) << false
                                << std::optional<Scheme>();
    }
    void readsTheSetting()
    {
        QFETCH(QVariant, value);
        QFETCH(bool, oneVariant);
        QFETCH(std::optional<Scheme>, expected);
        m_portal->colorScheme = value;
        m_portal->oneVariant = oneVariant;
        auto appearance = makeAppearance();
        QSignalSpy answered(appearance.get(), &DBusAppearance::answered);
        QVERIFY(answered.wait(10000));
        QCOMPARE(m_portal->questions, 1);
        QCOMPARE(appearance->scheme(), expected);
    }

    // After its answer the portal's SettingChanged is followed, each change told once; other
    // settings, a value that is no number and a signal from a peer that is not the portal
    // change nothing.
    void followsSettingChanged()
    {
        m_portal->colorScheme = QVariant::fromValue(uint(2));
        auto appearance = makeAppearance();
        QSignalSpy answered(appearance.get(), &DBusAppearance::answered);
        QVERIFY(answered.wait(10000));
        QSignalSpy changed(appearance.get(), &DesktopAppearance::changed);

        m_portal->change(QVariant::fromValue(uint(1)));
        QVERIFY(changed.wait(10000));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(changed.first().first().value<Scheme>(), Scheme::Dark);
        QCOMPARE(appearance->scheme(), Scheme::Dark);

        m_portal->change(QVariant::fromValue(uint(1))); // the same again: no news
        m_portal->change(QVariant::fromValue(uint(2)),
                         QStringLiteral("org.gnome.desktop.interface"));
        m_portal->change(QVariant::fromValue(uint(2)), QStringLiteral("org.freedesktop.appearance"),
                         QStringLiteral("accent-color"));
        m_portal->change(QVariant(QStringLiteral("light")));
        QDBusConnection impostor = m_bus->connect("impostor");
        QDBusMessage forged = QDBusMessage::createSignal(
            DBusAppearance::kPath, DBusAppearance::kInterface, QStringLiteral("SettingChanged"));
        forged << DBusAppearance::kNamespace << DBusAppearance::kKey
               << QVariant::fromValue(QDBusVariant(QVariant::fromValue(uint(2))));
        QVERIFY(impostor.send(forged));
        QVERIFY(heardAll({QStringLiteral("impostor")}));
        QCOMPARE(changed.size(), 1);
        QCOMPARE(appearance->scheme(), Scheme::Dark);

        m_portal->change(QVariant::fromValue(uint(0)));
        QVERIFY(changed.wait(10000));
        QCOMPARE(appearance->scheme(), Scheme::NoPreference);
        QDBusConnection::disconnectFromBus("impostor");
    }

    // No portal on the bus, or one whose desktop has no such setting: nothing said, and the
    // app keeps the scheme it shows.
    void noAnswerSaysNothing_data()
    {
        QTest::addColumn<bool>("portal");
        QTest::newRow("no portal") << false;
        QTest::newRow("a portal without the setting") << true;
    }
    void noAnswerSaysNothing()
    {
        QFETCH(bool, portal);
        if (portal) {
            m_portal->colorScheme.reset();
        } else {
            m_portal.reset();
            QDBusConnection::disconnectFromBus("portal");
        }
        auto appearance = makeAppearance();
        QSignalSpy changed(appearance.get(), &DesktopAppearance::changed);
        QSignalSpy answered(appearance.get(), &DBusAppearance::answered);
        QVERIFY(answered.wait(10000));
        QCOMPARE(changed.size(), 0);
        QCOMPARE(appearance->scheme(), std::optional<Scheme>());
    }

    // A portal that takes its time holds nothing up: the question goes out and the app goes on;
    // the answer is taken when it comes, unless a change came first, which is newer.
    void aLateAnswerHoldsNothingUp()
    {
        m_portal->holdAnswers = true;
        m_portal->colorScheme = QVariant::fromValue(uint(1));
        QElapsedTimer made;
        made.start();
        auto appearance = makeAppearance();
        QVERIFY2(made.elapsed() < 500, QByteArray::number(made.elapsed()));
        QTRY_COMPARE(m_portal->questions, 1);
        QTest::qWait(300);
        QCOMPARE(appearance->scheme(), std::optional<Scheme>());
        QSignalSpy answered(appearance.get(), &DBusAppearance::answered);
        m_portal->answer();
        QVERIFY(answered.wait(10000));
        QCOMPARE(appearance->scheme(), Scheme::Dark);

        auto later = makeAppearance();
        QTRY_COMPARE(m_portal->questions, 2);
        QSignalSpy changed(later.get(), &DesktopAppearance::changed);
        m_portal->change(QVariant::fromValue(uint(2)));
        QVERIFY(changed.wait(10000));
        QSignalSpy laterAnswered(later.get(), &DBusAppearance::answered);
        m_portal->answer(); // still dark, as asked before the change
        QVERIFY(laterAnswered.wait(10000));
        QCOMPARE(later->scheme(), Scheme::Light);
    }
};

QTEST_MAIN(TestDBusAppearance)
#include "tst_dbus_appearance.moc"
