#include "core/storage/db.h"
#include "support/temp_files.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>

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

    // Starts the app and waits for its line on stderr; then asks it to quit as a logout would
    // and tells whether it was still there (showing its window) when asked.
    Run startUntilSaid(const QString& dataHome, const QProcessEnvironment& extra = {})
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
        QString err;
        for (int waited = 0; waited < 10000 && !err.contains('\n'); waited += 50) {
            if (app.waitForReadyRead(50)) err += app.readAllStandardError();
            if (app.state() == QProcess::NotRunning) break;
        }
        QTest::qWait(300);
        run.stillRunning = app.state() == QProcess::Running;
        app.terminate();
        if (!app.waitForFinished(5000)) app.kill();
        app.waitForFinished();
        run.exitCode = app.exitCode();
        run.out = app.readAllStandardOutput();
        run.err = err + app.readAllStandardError();
        return run;
    }

    static mode_t modeOf(const QString& path)
    {
        struct stat st {};
        ::stat(QFile::encodeName(path).constData(), &st);
        return st.st_mode & 07777;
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

    // The data folder and everything in it are for the user alone: from creation, and narrowed
    // at start where an older version or a wide umask left them open.
    void theDataFolderIsPrivate_data()
    {
        QTest::addColumn<bool>("leftOpen");
        QTest::newRow("first start") << false;
        QTest::newRow("left open by an older version") << true;
    }

    void theDataFolderIsPrivate()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the keychain of scripts/test.sh");
        QFETCH(bool, leftOpen);
        QTemporaryDir data;
        const QString folder = data.filePath("Velloria");
        if (leftOpen) {
            QVERIFY(QDir().mkpath(folder));
            velloria::LocalDb::open(folder + "/diary_local.db")->setSetting("phone", "1");
            QFile other(folder + "/drafts.db");
            QVERIFY(other.open(QIODevice::WriteOnly));
            other.close();
            for (const QString& f : {folder + "/diary_local.db", folder + "/drafts.db"})
                QCOMPARE(::chmod(QFile::encodeName(f).constData(), 0644), 0);
            QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
        }
        const mode_t before = ::umask(022); // what a desktop session usually gives
        const Run run = start(data.path());
        ::umask(before);
        QVERIFY2(run.stillRunning, qPrintable(run.err));
        QCOMPARE(modeOf(folder), mode_t(0700));
        const QFileInfoList files =
            QDir(folder).entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot);
        QVERIFY(files.size() >= 2); // the diary and its drafts, at least
        for (const QFileInfo& f : files)
            QVERIFY2(
                modeOf(f.filePath()) == (f.isDir() ? 0700 : 0600),
                qPrintable(QString("%1 %2").arg(f.fileName()).arg(modeOf(f.filePath()), 0, 8)));
    }

    // The window's place, kept by an older version under no organisation, moves into the app's
    // own settings file.
    void settingsMoveUnderTheAppsOwnName()
    {
        if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
            QSKIP("needs the keychain of scripts/test.sh");
        QTemporaryDir data, config;
        const QString older = config.filePath("Unknown Organization/Velloria.conf");
        QVERIFY(QDir().mkpath(QFileInfo(older).path()));
        QFile file(older);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nwindow=kept\n");
        file.close();
        QProcessEnvironment extra;
        extra.insert("XDG_CONFIG_HOME", config.path());
        const Run run = start(data.path(), extra);
        QVERIFY2(run.stillRunning, qPrintable(run.err));
        QVERIFY(!QFile::exists(older));
        QFile own(config.filePath("Velloria/Velloria.conf"));
        QVERIFY(own.open(QIODevice::ReadOnly));
        QVERIFY(own.readAll().contains("window=kept"));
    }

    // The first screen loads no library it does not show: the recorder's (Qt Multimedia,
    // GStreamer), the zip reader's, Qt Svg, the image plug-ins wait for their first use. Read
    // once the first screen's text is set and the app has gone quiet.
    void theFirstScreenLoadsOnlyWhatItShows_data()
    {
        QTest::addColumn<bool>("signedIn");
        QTest::newRow("the diary") << true;
        QTest::newRow("the sign-in page") << false;
    }

    void theFirstScreenLoadsOnlyWhatItShows()
    {
        QFETCH(bool, signedIn);
        QTemporaryDir data;
        QVERIFY(QDir(data.path()).mkpath("Velloria"));
        {
            auto db = velloria::LocalDb::open(data.filePath("Velloria/diary_local.db"));
            db->setSetting("phone", "13800000000");
            db->setSetting("signed_in", signedIn ? "1" : "0");
            db->upsertEntry(velloria::Entry::empty("2026-12-01").copyWith(false, {.text = "雨"}));
        }
        QProcess app;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_DATA_HOME", data.path());
        env.insert("QT_QPA_PLATFORM", "offscreen");
        app.setProcessEnvironment(env);
        app.start(VELLORIA_APP_BIN);
        QVERIFY(app.waitForStarted());
        const QString proc = QString("/proc/%1/").arg(app.processId());
        const auto read = [&](const char* name) {
            QFile f(proc + name);
            return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
        };
        const auto cpu = [&] {
            const QList<QByteArray> stat = read("stat").split(')').value(1).split(' ');
            return stat.value(12).toLongLong() + stat.value(13).toLongLong(); // utime + stime
        };
        QByteArray maps;
        long long ticks = -1;
        for (int quiet = 0, waited = 0; quiet < 10 && waited < 600; ++waited) {
            QTest::qWait(100);
            QVERIFY2(app.state() == QProcess::Running, app.readAllStandardError());
            maps = read("maps");
            const long long now = cpu();
            quiet = maps.contains("NotoSerifCJK") && now == ticks ? quiet + 1 : 0;
            ticks = now;
        }
        app.kill();
        app.waitForFinished();
        QVERIFY2(maps.contains("NotoSerifCJK"), "the first screen's text was never set");
        for (const char* later : {"libQt6Multimedia", "libgst", "velloria-recorder", "libzip",
                                  "velloria-zip", "libQt6Svg", "/imageformats/", "/iconengines/"})
            QVERIFY2(!maps.contains(later), later);
        // The app's SQLite is built in: the system's would be a second engine in the process.
        QVERIFY(!maps.contains("libsqlite3"));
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

    void failuresAreShownAndSaid_data()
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
                                                   << "Velloria";
        QTest::newRow("new diary on a full disk") << "full"
                                                  << "diary_local.db";
    }

    // A failure before the diary opens is said in a window, in Chinese, with the folder and
    // what to do; the line on stderr stays for whoever started it from a terminal. The window
    // holds the app until it is closed (here: asked to quit).
    void failuresAreShownAndSaid()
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

        const Run run = startUntilSaid(dataHome, extra);
        QVERIFY2(run.stillRunning, "the window that says why went away by itself");
        QCOMPARE(run.exitCode, 1);
        QStringList lines = run.err.trimmed().split('\n');
        // The offscreen platform's own remark on showing a window.
        lines.removeAll("This plugin does not support propagateSizeHints()");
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
