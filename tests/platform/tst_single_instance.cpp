#include "platform/single_instance.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace velloria;

// One Velloria per diary file: a second start is turned away and brings the first forward.
class TestSingleInstance : public QObject {
    Q_OBJECT

private slots:
    void aSecondStartBringsTheFirstForward()
    {
        QTemporaryDir dir;
        const QString diary = dir.filePath(QStringLiteral("diary_local.db"));
        auto first = std::make_unique<SingleInstance>(diary);
        QVERIFY(first->claim());
        first->listen();
        QSignalSpy forward(first.get(), &SingleInstance::activationRequested);

        SingleInstance second(diary);
        QVERIFY(!second.claim());
        QVERIFY(forward.wait(5000));

        // Once the first has gone, its lock file and socket left behind, the next start opens.
        first.reset();
        QVERIFY(QFile::exists(diary + QStringLiteral(".lock")));
        SingleInstance third(diary);
        QVERIFY(third.claim());
        third.listen();
        QSignalSpy thirdForward(&third, &SingleInstance::activationRequested);
        QVERIFY(!SingleInstance(diary).claim());
        QVERIFY(thirdForward.wait(5000));
    }

    // Taken before the toolkit is up: the lock alone says a later start is turned away; the
    // first is asked to come forward only when the later start asks.
    void holdingTakesTheLockWithoutAsking()
    {
        QTemporaryDir dir;
        const QString diary = dir.filePath(QStringLiteral("diary_local.db"));
        SingleInstance first(diary);
        QVERIFY(first.hold());
        QVERIFY(first.hold()); // held already: still this process's
        first.listen();
        QSignalSpy forward(&first, &SingleInstance::activationRequested);

        SingleInstance second(diary);
        QVERIFY(!second.hold());
        QVERIFY(!forward.wait(300));
        second.bringFirstForward();
        QVERIFY(forward.wait(5000));
    }

    // Another process holds the lock while it lives, and not a moment longer, however it ends.
    void theLockGoesWithItsProcess()
    {
        QTemporaryDir dir;
        const QString diary = dir.filePath(QStringLiteral("diary_local.db"));
        QFile ready(dir.filePath(QStringLiteral("ready")));
        QProcess holder;
        // The shell takes the lock as a later Velloria would and becomes the sleep that holds it.
        holder.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("exec 9>>'%1.lock' && flock -n 9 && touch '%2' && exec sleep 60")
                 .arg(diary, ready.fileName())});
        QVERIFY(holder.waitForStarted());
        QTRY_VERIFY(ready.exists());
        QVERIFY(!SingleInstance(diary).claim());

        holder.kill();
        QVERIFY(holder.waitForFinished());
        QVERIFY(SingleInstance(diary).claim());
    }

    // A lock that cannot be made says nothing about another process: the diary's own opening
    // reports what is wrong with the folder.
    void aLockThatCannotBeMadeDoesNotTurnAway()
    {
        QTemporaryDir dir;
        QVERIFY(SingleInstance(dir.filePath(QStringLiteral("missing/diary_local.db"))).claim());
    }
};

QTEST_GUILESS_MAIN(TestSingleInstance)
#include "tst_single_instance.moc"
