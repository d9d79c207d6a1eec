#include "core/backup.h"
#include "core/db.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace velloria;

class TestBackup : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

private slots:
    // A copy of the diary as it is, while the diary stays open and written; checked, private,
    // and under its name only when whole.
    void aCopyIsTheDiaryAtOneMoment()
    {
        const QString diary = m_dir.filePath("diary_local.db");
        auto db = LocalDb::open(diary);
        for (int i = 0; i < 200; ++i) {
            Entry e = Entry::empty("2026-12-01");
            e.text = QString("第%1篇").arg(i).repeated(20);
            db->upsertEntry(e.copyWith(true));
        }
        const QString target = m_dir.filePath("backup.db");
        backupDiary(diary, target);
        db->upsertEntry(Entry::empty("2026-12-02").copyWith(true, {.text = "备份之后写的"}));
        QVERIFY(!QFile::exists(target + ".part"));
        struct stat st {};
        QVERIFY(::stat(QFile::encodeName(target).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, mode_t(0600));
        auto copy = LocalDb::open(target);
        QCOMPARE(copy->allEntries().size(), 200);
        QCOMPARE(db->allEntries().size(), 201);
    }

    void aDiaryThatCannotBeReadLeavesNoCopy()
    {
        const QString garbage = m_dir.filePath("garbage.db");
        QFile file(garbage);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(8192, 'x'));
        file.close();
        const QString target = m_dir.filePath("nothing.db");
        QVERIFY_THROWS_EXCEPTION(DbError, backupDiary(garbage, target));
        QVERIFY(!QFile::exists(target));
        QVERIFY(!QFile::exists(target + ".part"));
    }

    // Seven days and four weeks, newest of each; the rest goes.
    void whichCopiesStay_data()
    {
        QTest::addColumn<QList<QDateTime>>("taken");
        QTest::addColumn<QList<qsizetype>>("removed");
        const QDateTime noon(QDate(2026, 12, 17), QTime(12, 0)); // a Thursday
        QList<QDateTime> daily;
        for (int d = 0; d < 40; ++d)
            daily << noon.addDays(-d);
        // Kept: days 0–6, and the newest of the four latest weeks (this week's is day 0; the
        // three before end on the Sundays 4, 11 and 18 days back).
        QList<qsizetype> removed;
        for (qsizetype d = 7; d < 40; ++d)
            if (d != 11 && d != 18) removed << d;
        QTest::newRow("a copy a day for forty days") << daily << removed;
        QTest::newRow("two copies of one day: the older goes")
            << QList<QDateTime>{noon, noon.addSecs(-3600)} << QList<qsizetype>{1};
        QTest::newRow("few copies all stay")
            << QList<QDateTime>{noon.addDays(-30), noon, noon.addDays(-3)} << QList<qsizetype>{};
        QTest::newRow("none") << QList<QDateTime>{} << QList<qsizetype>{};
    }
    void whichCopiesStay()
    {
        QFETCH(QList<QDateTime>, taken);
        QFETCH(QList<qsizetype>, removed);
        QCOMPARE(backupsToRemove(taken), removed);
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
