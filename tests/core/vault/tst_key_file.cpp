#include "core/model/clock.h"
#include "core/util/wait.h"
#include "core/vault/key_file.h"

#include "support/memory_credential_store.h"
#include "support/temp_files.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace velloria;
using namespace std::chrono_literals;

// The data key's wraps: the passcode opens it and nothing else does, the wait after wrong tries
// outlives the app, and a key file that cannot be used says why and stays where it is.
class TestKeyFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    static constexpr const char* kAccount = "13800000000";
    static constexpr const char* kPasscode = "rain on the roof";

    QString path() const
    {
        return m_dir.filePath(QString("%1-%2.key")
                                  .arg(QTest::currentTestFunction())
                                  .arg(QTest::currentDataTag() ? QTest::currentDataTag() : "")
                                  .replace(' ', '_'));
    }
    std::pair<KeyFile, DataKeyPtr> made(const QString& path,
                                        const QString& account = QString::fromLatin1(kAccount))
    {
        return KeyFile::create(path, account, kPasscode, PasscodeHashing::cheapest());
    }
    static void setBytes(const QString& path, const QByteArray& bytes)
    {
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    // The file with `from` replaced by `to` in its body (base64 fields, the account).
    static QByteArray edited(const QByteArray& file, const QByteArray& from, const QByteArray& to)
    {
        QByteArray out = file;
        out.replace(from, to);
        return out;
    }
    // The base64 text of a field of the file's body.
    static QByteArray field(const QByteArray& file, const QByteArray& name)
    {
        const qsizetype at = file.indexOf('"' + name + "\":\"") + name.size() + 4;
        return file.mid(at, file.indexOf('"', at) - at);
    }
    static QByteArray flippedBit(const QByteArray& base64, int byte)
    {
        QByteArray raw = QByteArray::fromBase64(base64);
        raw[byte] = char(raw[byte] ^ 0x01);
        return raw.toBase64();
    }

private slots:
    void cleanup() { Clock::pin(std::nullopt); }

    // Tests run with the cheapest hashing; this one with the cost a passcode gets when it is set.
    void theRightPasscodeOpensAndWrongOnesDoNot_data()
    {
        QTest::addColumn<QString>("tried");
        QTest::addColumn<bool>("opens");
        QTest::newRow("the passcode") << kPasscode << true;
        QTest::newRow("another") << "rain on the roog" << false;
        QTest::newRow("another case") << "Rain on the roof" << false;
        QTest::newRow("a space more") << "rain on the roof " << false;
        QTest::newRow("empty") << "" << false;
    }
    void theRightPasscodeOpensAndWrongOnesDoNot()
    {
        QFETCH(QString, tried);
        QFETCH(bool, opens);
        static const auto calibrated = PasscodeHashing::calibrated();
        QVERIFY(calibrated.ops >= 1 && calibrated.memory >= (std::size_t(64) << 20));
        const auto [written, key] = KeyFile::create(path(), kAccount, kPasscode, calibrated);
        KeyFile file = KeyFile::read(path(), kAccount); // as the next start reads it
        QCOMPARE(file.account(), QString(kAccount));
        QCOMPARE(file.goal(), KeyFile::Goal::Encrypted);
        const KeyFile::Try t = file.unlock(tried);
        QCOMPARE(t.outcome, opens ? KeyFile::Try::Outcome::Opened : KeyFile::Try::Outcome::Wrong);
        QCOMPARE(bool(t.key), opens);
        if (opens) QVERIFY(*t.key == *key);
        struct stat st = {};
        QCOMPARE(::stat(QFile::encodeName(path()).constData(), &st), 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    void aPasscodeHasSixCharactersAtLeast_data()
    {
        QTest::addColumn<QString>("passcode");
        QTest::addColumn<bool>("taken");
        QTest::newRow("five digits") << "12345" << false;
        QTest::newRow("six digits") << "123456" << true;
        QTest::newRow("five Chinese") << "下雨的夜晚" << false;
        QTest::newRow("six Chinese") << "下雨的夜晚里" << true;
        QTest::newRow("three emoji")
            << "🌧🌧🌧" << false; // six UTF-16 units, three characters
        QTest::newRow("six emoji") << "🌧🌧🌧🌧🌧🌧" << true;
    }
    void aPasscodeHasSixCharactersAtLeast()
    {
        QFETCH(QString, passcode);
        QFETCH(bool, taken);
        QCOMPARE(KeyFile::passcodeProblem(passcode).isEmpty(), taken);
        if (taken) {
            auto made = KeyFile::create(path(), kAccount, passcode, PasscodeHashing::cheapest());
            QCOMPARE(made.first.unlock(passcode).outcome, KeyFile::Try::Outcome::Opened);
        } else {
            QVERIFY_THROWS_EXCEPTION(
                std::invalid_argument,
                KeyFile::create(path(), kAccount, passcode, PasscodeHashing::cheapest()));
            QVERIFY(!QFile::exists(path()));
        }
    }

    // A key file that cannot be read says why, in words for the lock page, and is left as it is.
    void anUnusableKeyFileSaysWhyAndStays_data()
    {
        QTest::addColumn<QString>("damage");
        QTest::addColumn<KeyFileError::Kind>("kind");
        QTest::addColumn<QString>("words");
        QTest::newRow("empty") << "empty" << KeyFileError::Kind::Truncated << "不完整";
        QTest::newRow("cut in its header") << "cut 8" << KeyFileError::Kind::Truncated << "不完整";
        QTest::newRow("cut in its body") << "cut body" << KeyFileError::Kind::Truncated << "不完整";
        QTest::newRow("random bytes") << "noise" << KeyFileError::Kind::Garbage << "已损坏";
        QTest::newRow("a diary instead") << "sqlite" << KeyFileError::Kind::Garbage << "已损坏";
        QTest::newRow("a field damaged") << "field" << KeyFileError::Kind::Garbage << "已损坏";
        QTest::newRow("a newer version") << "newer" << KeyFileError::Kind::Newer << "更新版本";
        QTest::newRow("another account's")
            << "account" << KeyFileError::Kind::OtherAccount << "另一个账号";
        QTest::newRow("missing") << "missing" << KeyFileError::Kind::Missing << "找不到";
    }
    void anUnusableKeyFileSaysWhyAndStays()
    {
        QFETCH(QString, damage);
        QFETCH(KeyFileError::Kind, kind);
        QFETCH(QString, words);
        QString account = kAccount;
        made(path());
        const QByteArray whole = test::fileBytes(path());
        if (damage == "empty")
            setBytes(path(), {});
        else if (damage == "cut 8")
            setBytes(path(), whole.left(8));
        else if (damage == "cut body")
            setBytes(path(), whole.left(whole.size() - 20));
        else if (damage == "noise")
            setBytes(path(), test::noise(300, 5));
        else if (damage == "sqlite")
            setBytes(path(), QByteArray("SQLite format 3\0", 16) + test::noise(4080, 6));
        else if (damage == "field")
            setBytes(path(), edited(whole, field(whole, "salt"),
                                    QByteArray(field(whole, "salt").size(), '!')));
        else if (damage == "newer")
            setBytes(path(), edited(whole, "VELLORIA-KEY 1 ", "VELLORIA-KEY 2 "));
        else if (damage == "account")
            account = "13900000000"; // this computer's copy is another account's
        else if (damage == "missing")
            QVERIFY(QFile::remove(path()));
        const QByteArray before = test::fileBytes(path());
        try {
            KeyFile::read(path(), account);
            QFAIL("an unusable key file was read");
        } catch (const KeyFileError& e) {
            QCOMPARE(e.kind, kind);
            QVERIFY2(e.message.contains(words), qPrintable(e.message));
        }
        QCOMPARE(QFile::exists(path()), damage != "missing");
        QCOMPARE(test::fileBytes(path()), before);
    }

    // A wrap changed on disk opens nothing, not even with the right passcode; nothing is lost:
    // the file stays, and a wrong try is all it counts as.
    void aTamperedWrapOpensNothing_data()
    {
        QTest::addColumn<QString>("tamper");
        QTest::newRow("a bit of the wrapped key") << "wrap 40";
        QTest::newRow("a bit of the nonce") << "wrap 3";
        QTest::newRow("a bit of the tag") << "wrap 70";
        QTest::newRow("a bit of the salt") << "salt 0";
        QTest::newRow("another account named") << "account";
        QTest::newRow("another account's wrap") << "swap";
    }
    void aTamperedWrapOpensNothing()
    {
        QFETCH(QString, tamper);
        made(path());
        const QByteArray whole = test::fileBytes(path());
        QByteArray changed;
        if (tamper.startsWith("wrap") || tamper.startsWith("salt")) {
            const QByteArray name = tamper.section(' ', 0, 0).toLatin1();
            const QByteArray value = field(whole, name);
            changed = edited(whole, value, flippedBit(value, tamper.section(' ', 1).toInt()));
        } else if (tamper == "account") {
            // The account is the wrap's associated data: renamed, the wrap does not open.
            changed = edited(whole, "13800000000", "13900000000");
        } else {
            // Another account's file with this one's name on it: its key is not this copy's.
            made(path() + ".other", "13900000000");
            const QByteArray other = test::fileBytes(path() + ".other");
            changed = edited(edited(other, "13900000000", "13800000000"), field(other, "key_check"),
                             field(whole, "key_check"));
        }
        QVERIFY(changed != whole);
        setBytes(path(), changed);
        KeyFile file = KeyFile::read(path());
        const KeyFile::Try t = file.unlock(kPasscode);
        QCOMPARE(t.outcome, KeyFile::Try::Outcome::Wrong);
        QVERIFY(!t.key);
        QVERIFY(QFile::exists(path()));
        QCOMPARE(KeyFile::read(path()).wrongTries(), 1);
    }

    // Changing the passcode re-wraps the same key: files encrypted before open as they did.
    void aNewPasscodeWrapsTheSameKey()
    {
        auto [file, key] = made(path());
        const QString keychainSecret = file.addKeychainWrap(*key);
        file.changePasscode(*key, "thunder in the hills", PasscodeHashing::cheapest());
        KeyFile again = KeyFile::read(path());
        QCOMPARE(again.unlock(kPasscode).outcome, KeyFile::Try::Outcome::Wrong);
        const KeyFile::Try t = again.unlock("thunder in the hills");
        QCOMPARE(t.outcome, KeyFile::Try::Outcome::Opened);
        QVERIFY(*t.key == *key);
        QCOMPARE(again.wrongTries(), 0);
        QVERIFY(*again.unlockWithKeychain(keychainSecret) == *key); // untouched
        // Only the key this file wraps can be wrapped anew.
        QVERIFY_THROWS_EXCEPTION(
            std::invalid_argument,
            again.changePasscode(*DataKey::random(), "another one", PasscodeHashing::cheapest()));
        QVERIFY_THROWS_EXCEPTION(std::invalid_argument,
                                 again.changePasscode(*key, "short", PasscodeHashing::cheapest()));
        QCOMPARE(KeyFile::read(path()).unlock("thunder in the hills").outcome,
                 KeyFile::Try::Outcome::Opened);
    }

    // The keychain's secret, kept in and read back from the credential store, opens the key;
    // another secret does not, nor does the keychain once its wrap is removed.
    void theKeychainOpensWhileItsWrapIsKept()
    {
        auto [file, key] = made(path());
        QVERIFY(!file.hasKeychainWrap());
        test::MemoryCredentialStore keychain;
        awaitTask(keychain.write(KeyFile::kKeychainItem, file.addKeychainWrap(*key)));
        KeyFile again = KeyFile::read(path());
        QVERIFY(again.hasKeychainWrap());
        const std::optional<QString> secret = awaitTask(keychain.read(KeyFile::kKeychainItem));
        QVERIFY(secret);
        const DataKeyPtr opened = again.unlockWithKeychain(*secret);
        QVERIFY(opened && *opened == *key);
        auto [other, otherKey] = made(path() + ".other");
        QVERIFY(!again.unlockWithKeychain(other.addKeychainWrap(*otherKey)));
        QVERIFY(!again.unlockWithKeychain("not base64 at all"));
        QVERIFY(!again.unlockWithKeychain(QString()));
        again.removeKeychainWrap();
        QVERIFY(!KeyFile::read(path()).hasKeychainWrap());
        QVERIFY(!KeyFile::read(path()).unlockWithKeychain(*secret));
        QCOMPARE(KeyFile::read(path()).unlock(kPasscode).outcome, KeyFile::Try::Outcome::Opened);
    }

    // From the fifth wrong try in a row each next try waits longer, up to 30 s, and the wait is
    // read back from the file after a restart. A try during the wait is refused unchecked.
    void theWaitAfterWrongTriesSurvivesARestart()
    {
        made(path());
        qint64 now = 1'800'000'000'000'000; // microseconds
        Clock::pin(now);
        const QList<int> waits = {0, 0, 0, 0, 1000, 2000, 4000, 8000, 16000, 30000, 30000};
        for (int i = 0; i < waits.size(); ++i) {
            KeyFile file = KeyFile::read(path()); // a restart before every try
            QCOMPARE(file.unlock("wrong passcode").wait, std::chrono::milliseconds(waits[i]));
            KeyFile restarted = KeyFile::read(path());
            QCOMPARE(restarted.wrongTries(), i + 1);
            QCOMPARE(restarted.waitLeft(), std::chrono::milliseconds(waits[i]));
            if (waits[i] > 0) {
                now += 500'000; // half a second later: still waiting, even the right passcode
                Clock::pin(now);
                const KeyFile::Try early = restarted.unlock(kPasscode);
                QCOMPARE(early.outcome, KeyFile::Try::Outcome::TooSoon);
                QCOMPARE(early.wait, std::chrono::milliseconds(waits[i] - 500));
                QCOMPARE(KeyFile::read(path()).wrongTries(), i + 1); // not counted
                now += (waits[i] - 500) * 1000;
                Clock::pin(now);
            }
        }
        // A clock set back does not stretch the wait past what was earned.
        Clock::pin(now - 3'600'000'000LL);
        QCOMPARE(KeyFile::read(path()).waitLeft(), std::chrono::milliseconds(30000));
        Clock::pin(now + 30'000'000);
        KeyFile file = KeyFile::read(path());
        QCOMPARE(file.unlock(kPasscode).outcome, KeyFile::Try::Outcome::Opened);
        QCOMPARE(KeyFile::read(path()).wrongTries(), 0);
        QCOMPARE(KeyFile::read(path()).waitLeft(), std::chrono::milliseconds(0));
    }

    // The goal of a turn is kept in the file, for a turn-off stopped half-way.
    void theGoalIsKept()
    {
        auto [file, key] = made(path());
        file.setGoal(KeyFile::Goal::Plain);
        QCOMPARE(KeyFile::read(path()).goal(), KeyFile::Goal::Plain);
        QVERIFY(KeyFile::read(path()).holds(*key));
        QVERIFY(!KeyFile::read(path()).holds(*DataKey::random()));
    }
};

QTEST_GUILESS_MAIN(TestKeyFile)
#include "tst_key_file.moc"
