#include "core/db.h"
#include "support/temp_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

// The velloria executable from the outside: where its diary goes, and that a failure before
// the interface exists ends it with one clear line.
class TestStartup : public QObject {
    Q_OBJECT

    velloria::test::ReadOnlyDir m_readOnly;

    struct Run {
        int exitCode = -1;
        bool stillRunning = false;
        QString out, err;
    };

    Run start(const QString& dataHome, const QProcessEnvironment& extra = {})
    {
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", dataHome);
        env.insert("QT_QPA_PLATFORM", "offscreen");
        for (const QString& key : extra.keys())
            env.insert(key, extra.value(key));
        app.setProcessEnvironment(env);
        app.start(VELLORIA_APP_BIN);
        Run run;
        run.stillRunning = !app.waitForFinished(2500);
        if (run.stillRunning) {
            app.kill();
            app.waitForFinished();
        } else {
            run.exitCode = app.exitCode();
        }
        run.out = app.readAllStandardOutput();
        run.err = app.readAllStandardError();
        return run;
    }

private slots:
    void startsAndKeepsItsDiaryInTheDataDirectory()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the keychain of scripts/test.sh");
        QTemporaryDir data;
        const Run run = start(data.path());
        QVERIFY2(run.stillRunning, qPrintable(run.err));
        QVERIFY(QFile::exists(data.filePath("Velloria/diary_local.db")));
        QCOMPARE(run.out, QString());
    }

    void aSecondStartBringsTheFirstForwardAndLeaves()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the keychain of scripts/test.sh");
        QTemporaryDir data;
        QProcess first;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        first.setProcessEnvironment(env);
        first.start(VELLORIA_APP_BIN);
        QVERIFY(first.waitForStarted());
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(data.filePath("Velloria/diary_local.db")), 5000);

        const Run second = start(data.path());
        QVERIFY2(!second.stillRunning, "a second writer of one diary");
        QCOMPARE(second.exitCode, 0);
        QCOMPARE(first.state(), QProcess::Running);
        first.kill();
        first.waitForFinished();

        // The first one died without cleaning up: its lock and socket do not keep the next out.
        QVERIFY(start(data.path()).stillRunning);
    }

    void failuresEndItWithOneLine_data()
    {
        QTest::addColumn<QString>("setup");
        QTest::addColumn<QString>("message");
        QTest::newRow("data directory cannot be made") << "file-in-the-way"
                                                       << "directory";
        QTest::newRow("diary is not a database") << "garbage-db"
                                                 << "not a database";
        QTest::newRow("no keychain") << "no-dbus"
                                     << "keychain";
        QTest::newRow("diary on a read-only disk") << "read-only"
                                                   << "diary_local.db";
        QTest::newRow("new diary on a full disk") << "full"
                                                  << "diary_local.db";
    }

    void failuresEndItWithOneLine()
    {
        QFETCH(QString, setup);
        QFETCH(QString, message);
        QTemporaryDir data;
        QString dataHome = data.path();
        QProcessEnvironment extra;
        std::optional<velloria::test::TinyDisk> disk;
        if (setup == "file-in-the-way") {
            QFile blocker(data.filePath("blocker"));
            QVERIFY(blocker.open(QIODevice::WriteOnly));
            dataHome = blocker.fileName(); // XDG_DATA_HOME is a file: nothing can go below it
        } else if (setup == "garbage-db") {
            QVERIFY(QDir(data.path()).mkpath("Velloria"));
            QFile db(data.filePath("Velloria/diary_local.db"));
            QVERIFY(db.open(QIODevice::WriteOnly));
            db.write(QByteArray(4096, 'x'));
        } else if (setup == "read-only") {
            // A diary written earlier, now on a disk that cannot be written (a read-only mount).
            QVERIFY(QDir(m_readOnly.source()).mkpath("Velloria"));
            velloria::LocalDb::open(m_readOnly.source() + "/Velloria/diary_local.db")
                ->setSetting("phone", "13900000000");
            if (!m_readOnly.seal()) QSKIP("no read-only mount here");
            dataHome = m_readOnly.path();
        } else if (setup == "full") {
            // Nothing written before: the new diary's first page does not fit.
            disk.emplace(256);
            if (!disk->ok()) QSKIP("no tmpfs can be mounted here");
            disk->fill();
            dataHome = disk->path();
        } else {
            extra.insert("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus");
        }
        const QByteArray before = QFile::exists(data.filePath("Velloria/diary_local.db"))
                                      ? QByteArray(4096, 'x')
                                      : QByteArray();

        const Run run = start(dataHome, extra);
        QVERIFY(!run.stillRunning);
        QCOMPARE(run.exitCode, 1);
        const QStringList lines = run.err.trimmed().split('\n');
        QCOMPARE(lines.size(), 1);
        QVERIFY2(lines.first().startsWith("Velloria cannot start: "), qPrintable(run.err));
        QVERIFY2(lines.first().contains(message), qPrintable(run.err));
        if (setup == "read-only") {
            auto db = velloria::LocalDb::open(m_readOnly.source() + "/Velloria/diary_local.db");
            QCOMPARE(db->setting("phone"), "13900000000"); // still there, undamaged
        }
        if (!before.isEmpty()) {
            QFile db(data.filePath("Velloria/diary_local.db"));
            QVERIFY(db.open(QIODevice::ReadOnly));
            QCOMPARE(db.readAll(), before); // nothing written over it
        }
    }
};

QTEST_GUILESS_MAIN(TestStartup)
#include "tst_startup.moc"
