#include "platform/keychain_credential_store.h"
#if !defined(__APPLE__)
#include "platform/helper_credential_store.h"
#endif
#include "platform/modules.h"

#include "support/stand_in.h"

#include <QDirIterator>
#include <QTest>

#include <memory>

using namespace velloria;
using velloria::test::await;

// The real system keychain, in the process and through the app's helper process. The test
// command runs the tests inside a private D-Bus session with an unlocked gnome-keyring; without
// a session bus there is nothing to test against.
class TestKeychain : public QObject {
    Q_OBJECT

    const QString m_service = QStringLiteral("Velloria tests");
    const QString m_key = QStringLiteral("sign-in token");

    std::unique_ptr<CredentialStore> store(const QString& kind, const QString& service)
    {
#if !defined(__APPLE__) // the helper is Linux's door to the Secret Service
        if (kind == "helper")
            return std::make_unique<HelperCredentialStore>(
                helperPath(QStringLiteral("velloria-keychain")), service);
#endif
        return std::make_unique<KeychainCredentialStore>(service);
    }

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("no D-Bus session: run through scripts/test.sh");
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("secret");
        QTest::newRow("in the process") << "process"
                                        << "f00dfeed";
        QTest::newRow("through the helper") << "helper"
                                            << "f00dfeed";
        // What a pipe or a command line could mangle: spaces, quotes, new lines, other scripts.
        QTest::newRow("through the helper, any text") << "helper"
                                                      << " 日记\n\"-- $HOME\t'x'\r\n ";
    }
    void roundTrip()
    {
        QFETCH(QString, kind);
        QFETCH(QString, secret);
        secret += QString::number(QDateTime::currentMSecsSinceEpoch());
        const auto keychain = store(kind, m_service);
        await(keychain->remove(m_key));
        QCOMPARE(await(keychain->read(m_key)), std::nullopt);
        await(keychain->write(m_key, secret));
        QCOMPARE(await(keychain->read(m_key)), secret);
        await(keychain->write(m_key, secret + "2")); // overwrite
        QCOMPARE(await(keychain->read(m_key)), secret + "2");
        // Either way in the one keychain: the other door reads what this one wrote.
        QCOMPARE(await(store(kind == "helper" ? "process" : "helper", m_service)->read(m_key)),
                 secret + "2");

        // Never in a plain file of ours: no insecure fallback in the home directory.
        QDirIterator files(QDir::homePath(), QDir::Files | QDir::Hidden,
                           QDirIterator::Subdirectories);
        while (files.hasNext()) {
            QFile f(files.next());
            if (f.open(QIODevice::ReadOnly) && f.size() < (1 << 20))
                QVERIFY2(!f.readAll().contains(secret.toUtf8()), qPrintable(f.fileName()));
        }

        await(keychain->remove(m_key));
        QCOMPARE(await(keychain->read(m_key)), std::nullopt);
        await(keychain->remove(m_key)); // removing nothing is fine
    }

    void otherServicesAreApart()
    {
        const auto mine = store("process", m_service);
        await(mine->write(m_key, "mine"));
        QCOMPARE(await(store("process", "Velloria other tests")->read(m_key)), std::nullopt);
        QCOMPARE(await(store("helper", "Velloria other tests")->read(m_key)), std::nullopt);
        await(mine->remove(m_key));
    }

    // A helper that is missing, or that fails, is an error of the keychain, never an empty one.
#if !defined(__APPLE__)
    void aFailingHelperIsAnError_data()
    {
        QTest::addColumn<QString>("helper");
        QTest::newRow("missing") << QStringLiteral("/nonexistent/velloria-keychain");
        QTest::newRow("failing") << QStringLiteral("/bin/false");
    }
    void aFailingHelperIsAnError()
    {
        QFETCH(QString, helper);
        HelperCredentialStore keychain(helper, m_service);
        QVERIFY_THROWS_EXCEPTION(CredentialError, await(keychain.read(m_key)));
        QVERIFY_THROWS_EXCEPTION(CredentialError, await(keychain.write(m_key, "x")));
        QVERIFY_THROWS_EXCEPTION(CredentialError, await(keychain.remove(m_key)));
    }
#endif
};

QTEST_GUILESS_MAIN(TestKeychain)
#include "tst_keychain.moc"
