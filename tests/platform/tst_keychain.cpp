#include "platform/keychain_credential_store.h"

#include "support/stand_in.h"

#include <QDirIterator>
#include <QTest>

using namespace velloria;
using velloria::test::await;

// The real system keychain. The test command runs the tests inside a private D-Bus session with
// an unlocked gnome-keyring; without a session bus there is nothing to test against.
class TestKeychain : public QObject {
    Q_OBJECT

    KeychainCredentialStore m_store{QStringLiteral("Velloria tests")};
    const QString m_key = QStringLiteral("sign-in token");

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no D-Bus session: run through scripts/test.sh");
    }

    void roundTrip()
    {
        const QString secret =
            QStringLiteral("f00dfeed%1").arg(QDateTime::currentMSecsSinceEpoch());
        await(m_store.remove(m_key));
        QCOMPARE(await(m_store.read(m_key)), std::nullopt);
        await(m_store.write(m_key, secret));
        QCOMPARE(await(m_store.read(m_key)), secret);
        await(m_store.write(m_key, secret + "2")); // overwrite
        QCOMPARE(await(m_store.read(m_key)), secret + "2");

        // Never in a plain file of ours: no insecure fallback in the home directory.
        QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            if (f.open(QIODevice::ReadOnly) && f.size() < (1 << 20))
                QVERIFY2(!f.readAll().contains(secret.toUtf8()), qPrintable(f.fileName()));
        }

        await(m_store.remove(m_key));
        QCOMPARE(await(m_store.read(m_key)), std::nullopt);
        await(m_store.remove(m_key)); // removing nothing is fine
    }

    void otherServicesAreApart()
    {
        KeychainCredentialStore other(QStringLiteral("Velloria other tests"));
        await(m_store.write(m_key, "mine"));
        QCOMPARE(await(other.read(m_key)), std::nullopt);
        await(m_store.remove(m_key));
    }
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
