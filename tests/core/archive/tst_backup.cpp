#include "core/archive/backup.h"
#include "core/search/search.h"
#include "core/storage/db.h"
#include "core/store/store.h"

#include "support/stand_in.h"
#include "support/store_probe.h"
#include "support/temp_files.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDir>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <optional>

#include <sys/stat.h>

using namespace velloria;
using namespace velloria::test;

namespace {

mode_t modeOf(const QString& path)
{
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st.st_mode & 0777;
}

// A diary file of `count` entries whose texts start with `mark`, of `account`.
void makeDiary(const QString& path, int count, const QString& mark, const QString& account)
{
    auto db = LocalDb::open(path);
    db->setSetting("phone", account);
    db->setSetting("mark", mark);
    QList<Entry> entries;
    for (int i = 0; i < count; ++i) {
        Entry e = Entry::empty("2026-12-01");
        e.id = QString("%1-%2").arg(mark).arg(i);
        e.text = mark + QString(" 第%1篇，窗外下着雨。").arg(i).repeated(8);
        entries << e.copyWith(false);
    }
    db->addRecords(entries, {});
}

} // namespace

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

    // A disk that fills up, a folder that is gone or read-only: the copy fails with the reason
    // in Chinese and leaves nothing, neither the copy nor its half nor SQLite's journal.
    void aCopyThatCannotBeWrittenLeavesNothing_data()
    {
        QTest::addColumn<QString>("place");
        QTest::addColumn<QString>("reason");
        QTest::newRow("a full disk") << "full"
                                     << "磁盘空间不足";
        QTest::newRow("a missing folder") << "missing"
                                          << "所选文件夹不存在";
        QTest::newRow("a read-only folder") << "read-only"
                                            << "所选位置是只读的";
    }
    void aCopyThatCannotBeWrittenLeavesNothing()
    {
        QFETCH(QString, place);
        QFETCH(QString, reason);
        const QString diary = m_dir.filePath("full_%1.db").arg(place);
        makeDiary(diary, 2000, "满", "13800000000");
        QTemporaryDir out;
        ReadOnlyDir readOnly;
        QString folder = out.path();
        if (place == "missing") folder = out.filePath("gone");
        if (place == "read-only") {
            if (!readOnly.seal()) QSKIP("no read-only folder can be made here");
            folder = readOnly.path();
        }
        QString said;
        {
            std::optional<FileSizeLimit> full;
            if (place == "full") full.emplace(256 * 1024);
            try {
                backupDiary(diary, QDir(folder).filePath("copy.db"));
            } catch (const std::exception& e) {
                said = QString::fromUtf8(e.what());
            }
        }
        QVERIFY2(said.startsWith(reason), qPrintable(said));
        if (place != "missing")
            QCOMPARE(QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                     QStringList());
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

    // Each account's copies in a folder of its own, private; listed newest first with what
    // they hold; due again only a day later.
    void copiesAreKeptPerAccount()
    {
        const QString diary = m_dir.filePath("per_account.db");
        makeDiary(diary, 30, "a", "13800000000");
        DiaryBackups backups(diary);
        QVERIFY(backups.due("13800000000"));
        const QString first = awaitTask(backups.backUp("13800000000"));
        QVERIFY(first.startsWith(backups.folder("13800000000") + "/diary-"));
        QVERIFY(!backups.due("13800000000"));
        QVERIFY(backups.due("13900000000"));
        QCOMPARE(modeOf(first), mode_t(0600));
        QCOMPARE(modeOf(backups.folder("13800000000")), mode_t(0700));
        QCOMPARE(modeOf(QFileInfo(backups.folder("13800000000")).path()), mode_t(0700));
        QVERIFY(!backups.folder("13900000000").contains("139"));

        const QList<DiaryBackups::Copy> copies = awaitTask(backups.copies("13800000000"));
        QCOMPARE(copies.size(), 1);
        // Read, the copy stays one file: nothing beside it for the keeping rule to leave behind.
        QCOMPARE(QDir(backups.folder("13800000000")).entryList(QDir::Files).size(), 1);
        QCOMPARE(copies.at(0).path, first);
        QCOMPARE(copies.at(0).entries, 30);
        QVERIFY(awaitTask(backups.copies("13900000000")).isEmpty());
        QVERIFY_THROWS_EXCEPTION(DbError, DiaryBackups::inspect(first, "13900000000"));
        QCOMPARE(DiaryBackups::inspect(first, "13800000000").entries, 30);
    }

    // The list a restore offers holds only copies it can restore: not one of another account
    // that found its way into the folder, nor a file that is no diary. A restore of either says
    // why in Chinese.
    void onlyRestorableCopiesAreListed()
    {
        const QString diary = m_dir.filePath("listed.db");
        makeDiary(diary, 12, "mine", "13800000000");
        DiaryBackups backups(diary);
        const QString mine = awaitTask(backups.backUp("13800000000"));
        const QString other = m_dir.filePath("other.db");
        makeDiary(other, 40, "theirs", "13900000000");
        const QString folder = backups.folder("13800000000");
        const QString stray = folder + "/diary-2026-01-01-120000-000.db";
        QVERIFY(QFile::copy(other, stray));
        const QString junk = folder + "/diary-2026-01-02-120000-000.db";
        {
            QFile file(junk);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(QByteArray(4096, 'x'));
        }
        const QList<DiaryBackups::Copy> copies = awaitTask(backups.copies("13800000000"));
        QCOMPARE(copies.size(), 1);
        QCOMPARE(copies.at(0).path, mine);
        QCOMPARE(copies.at(0).entries, 12);
        const auto refusal = [](const QString& path) {
            try {
                DiaryBackups::inspect(path, "13800000000");
            } catch (const std::exception& e) {
                return QString::fromUtf8(e.what());
            }
            return QString();
        };
        QCOMPARE(refusal(stray), "这份备份属于另一个账号");
        QVERIFY2(refusal(junk).startsWith("无法读取这份备份"), qPrintable(refusal(junk)));
    }

    // A restore through the store: the lists and the search show the copy, what was there is
    // one more copy, and another account's copy is refused.
    void restoreBringsEverythingUpToDate()
    {
        StandIn server;
        const QString diary = m_dir.filePath("restore.db");
        auto store = signedInStore(server, diary);
        StoreProbe::db(*store)->setSetting("phone", StandIn::kPhone);
        auto search = std::make_shared<DiarySearch>(DiarySearch::pathBeside(diary), diary);
        store->useSearch(search);
        auto backups = std::make_shared<DiaryBackups>(diary);
        awaitTask(store->saveEntry(Entry::empty("2026-12-01"), false, "备份里的一篇：灯塔"));
        QVERIFY(spinUntil([&] { return StoreProbe::db(*store)->dirtyEntries().isEmpty(); }));
        // Signed in before the backups were given: they are taken when due, from then on.
        StoreProbe::db(*store)->setSetting("phone", StandIn::kPhone);
        awaitTask(store->load());
        store->useBackups(backups);
        QVERIFY(spinUntil([&] { return !backups->due(StandIn::kPhone) && !store->backingUp(); }));
        const QString copy = awaitTask(backups->copies(StandIn::kPhone)).at(0).path;

        // Written after the copy while the server is away: only this machine holds it.
        server.fail({.path = "/api/*", .count = 1000, .status = 503, .body = "away"});
        awaitTask(store->saveEntry(Entry::empty("2026-12-02"), false, "备份之后写的：海鸥"));
        QCOMPARE(store->entries().size(), 2);
        awaitTask(search->settled());
        QCOMPARE(awaitTask(search->find("海鸥", 0, 10)).count, 1);

        // Not in this account's folder: refused, nothing changed.
        const QString stray = m_dir.filePath("stray.db");
        QFile::copy(copy, stray);
        QVERIFY_THROWS_EXCEPTION(DbError, awaitTask(store->restoreBackup(stray)));
        QCOMPARE(store->entries().size(), 2);

        awaitTask(store->restoreBackup(copy));
        QCOMPARE(store->entries().size(), 1);
        QCOMPARE(store->entries().at(0).text, "备份里的一篇：灯塔");
        QCOMPARE(store->phone(), StandIn::kPhone);
        awaitTask(search->settled());
        QCOMPARE(awaitTask(search->find("海鸥", 0, 10)).count, 0);
        QVERIFY(awaitTask(search->find("灯塔", 0, 10)).count >= 1); // and the server's summaries
        // The diary as it was is a copy now.
        const QList<DiaryBackups::Copy> copies = awaitTask(backups->copies(StandIn::kPhone));
        QVERIFY(std::any_of(copies.cbegin(), copies.cend(),
                            [](const DiaryBackups::Copy& c) { return c.entries == 2; }));
    }

    // Killed at any moment of a restore, the diary is the old one or the new one, whole.
    void aKilledRestoreLeavesOldOrNew()
    {
        const QString a = m_dir.filePath("kill_a.db");
        const QString b = m_dir.filePath("kill_b.db");
        makeDiary(a, 3000, "old", "13800000000");
        makeDiary(b, 5000, "new", "13800000000");
        const QString diary = m_dir.filePath("kill_diary.db");
        QFile::copy(a, diary);
        int sawNew = 0;
        int sawOld = 0;
        QRandomGenerator random(20261217);
        for (int round = 0; round < 12; ++round) {
            QProcess child;
            child.start(CRASH_DRIVER, {"restore", diary, a, b});
            QVERIFY(child.waitForStarted());
            QTest::qWait(int(random.bounded(40, 400)));
            child.kill();
            child.waitForFinished();
            SQLite::Database db(diary.toStdString(), SQLite::OPEN_READWRITE);
            QCOMPARE(db.execAndGet("PRAGMA integrity_check").getString(), "ok");
            const QString mark = QString::fromStdString(
                db.execAndGet("SELECT value FROM settings WHERE key = 'mark'").getString());
            const int entries = db.execAndGet("SELECT count(*) FROM entries").getInt();
            const int marked = db.execAndGet("SELECT count(*) FROM entries WHERE text LIKE '" +
                                             mark.toStdString() + " %'")
                                   .getInt();
            QCOMPARE(marked, entries); // no mix of the two
            QCOMPARE(entries, mark == "old" ? 3000 : 5000);
            (mark == "old" ? sawOld : sawNew)++;
        }
        qInfo("killed 12 restores: the old diary %d times, the new %d times", sawOld, sawNew);
    }
};

QTEST_GUILESS_MAIN(TestBackup)
#include "tst_backup.moc"
