/*
 * Exercises DraftStore through real files in a temporary directory, mostly by writing with one
 * store and reading back with a second one on the same path. Each test gets its own file name, so
 * a file damaged by one cannot reach another. Writes are queued, so a test must close the store or
 * call flush() before a second store or a raw SQLite connection looks at the file. Raw connections
 * also serve to plant damage that the store itself would not write.
 */
#include "core/storage/drafts.h"

#include "support/temp_files.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

#include <sys/stat.h>

using namespace velloria;
using namespace velloria::test;

// The drafts file: kept per account, durable across a reopen, private, and never a reason to
// lose anything when it is damaged.
class TestDrafts : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString path() const
    {
        // Repeated calls within one test row give the same name, which is what lets a test reopen
        // its file. The row tag keeps data rows apart: "a newer version" ends the name in
        // "-a_newer_version.db". Tests without rows have a null tag, replaced here by an empty
        // one.
        return m_dir.filePath(QString("%1-%2.db")
                                  .arg(QTest::currentTestFunction())
                                  .arg(QTest::currentDataTag() ? QTest::currentDataTag() : "")
                                  .replace(' ', '_'));
    }
    static Draft draft(const QString& id, const QString& text, bool isNew = false)
    {
        // The date is fixed, so all drafts made here share one day unless a test changes
        // entryDate. New-entry drafts of one account then compete for the same place.
        return {.entryId = id,
                .entryDate = "2026-12-17",
                .createdAt = "2026-12-17T08:00:00.000",
                .isNew = isNew,
                .text = text};
    }
    static OpenPage entryPage(const QString& id)
    {
        OpenPage page;
        page.entryId = id;
        page.entryDate = "2026-12-17";
        page.unsaved = true;
        return page;
    }

private slots:
    void keptPerAccountAcrossAReopen()
    {
        {
            const auto drafts = DraftStore::open(path());
            QCOMPARE(drafts->path(), path());
            drafts->keep("a", draft("e1", "甲的草稿"));
            drafts->keep("a", draft("e1", "甲的草稿，又多了一句")); // the later one stands
            drafts->keep("a", draft("n1", "新的一篇", true));
            drafts->keep("a", draft("n2", "又一篇新的", true)); // one new entry per account
            drafts->keep("b", draft("e1", "乙的同一篇"));
            drafts->keep("b", draft("gone", "删掉的"));
            drafts->remove("b", "gone");
            drafts->setOpenPage("a", entryPage("n2"));
            OpenPage summary;
            summary.kind = OpenPage::Kind::Summary;
            summary.periodType = "week";
            summary.periodKey = "2026-W51";
            drafts->setOpenPage("b", summary);
            drafts->setOpenPage("c", entryPage("x"));
            drafts->setOpenPage("c", std::nullopt);
            // Memory answers at once, before the disk has it.
            QCOMPARE(drafts->draft("a", "e1")->text, "甲的草稿，又多了一句");
        } // closing writes what is queued

        // The first store went out of scope above, so these answers come from the file and not
        // from its memory.
        const auto again = DraftStore::open(path());
        QVERIFY(again->setAside().isEmpty());
        QCOMPARE(again->draft("a", "e1")->text, "甲的草稿，又多了一句");
        QCOMPARE(again->draft("b", "e1")->text, "乙的同一篇");
        // n1 and n2 are both new entries of account a for 2026-12-17, so keeping n2 dropped n1.
        // Draft e1 is not new and stays beside them.
        QVERIFY(!again->draft("a", "n1"));
        QCOMPARE(*again->newEntryDraft("a"), draft("n2", "又一篇新的", true));
        QVERIFY(!again->newEntryDraft("b"));
        // With a date given, the day must match: the only new entry of a is for the 17th, so the
        // 16th has none.
        QVERIFY(!again->newEntryDraft("a", "2026-12-16"));
        QVERIFY(!again->draft("b", "gone"));
        QVERIFY(!again->draft("c", "e1")); // nobody else's
        QCOMPARE(again->openPage("a"), entryPage("n2"));
        QCOMPARE(again->openPage("b")->periodKey, "2026-W51");
        QVERIFY(!again->openPage("c"));
    }

    // A day missed and written later is begun beside today's new entry: neither draft pushes
    // the other out, and each day's comes back for that day; "写一篇" asks for the latest day's.
    void aNewEntryDraftForEachDay()
    {
        Draft today = draft("today", "今天写了一半", true);
        Draft missed = draft("missed", "补写三月的那天", true);
        missed.entryDate = "2026-03-12";
        {
            auto drafts = DraftStore::open(path());
            drafts->keep("a", today);
            drafts->keep("a", missed);
            QCOMPARE(drafts->newEntryDraft("a", "2026-03-12"), missed);
            QCOMPARE(drafts->newEntryDraft("a", "2026-12-17"), today);
        }
        const auto again = DraftStore::open(path());
        QCOMPARE(again->newEntryDraft("a", "2026-03-12"), missed);
        QCOMPARE(again->newEntryDraft("a", "2026-12-17"), today);
        // Without a date the latest entryDate wins, not the last one kept: missed was kept after
        // today and both have the same createdAt.
        QCOMPARE(again->newEntryDraft("a"), today);
        // Another new entry of the same day still replaces that day's.
        Draft instead = draft("today2", "重新开始", true);
        again->keep("a", instead);
        // The store stays open here, so the queued write must be flushed before the next lines
        // open the file afresh.
        again->flush();
        QCOMPARE(DraftStore::open(path())->newEntryDraft("a", "2026-12-17"), instead);
        QCOMPARE(DraftStore::open(path())->newEntryDraft("a", "2026-03-12"), missed);
    }

    void flushPutsItOnDiskForAnotherReader()
    {
        const auto drafts = DraftStore::open(path());
        drafts->keep("a", draft("e1", "写到这里"));
        drafts->flush();
        // A second connection sees only committed rows, so this fails if flush() returns before
        // its transaction is committed.
        SQLite::Database reader(path().toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(reader.execAndGet("SELECT text FROM drafts").getString(), "写到这里");
    }

    void onlyTheUserCanReadIt()
    {
        QFile::remove(path());
        QFile loose(path());
        QVERIFY(loose.open(QIODevice::WriteOnly)); // made by hand, readable by all
        loose.close();
        // These permissions are 0604. The file exists before the store opens it, so the store has
        // to tighten an existing file and not just create new ones privately.
        QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
        const auto drafts = DraftStore::open(path());
        drafts->keep("a", draft("e1", "私密"));
        drafts->flush();
        // The store is still open, so its write-ahead log must exist too. It holds draft text just
        // as the main file does and needs the same 0600.
        for (const char* suffix : {"", "-wal"}) {
            struct stat st = {};
            QCOMPARE(::stat(QFile::encodeName(path() + suffix).constData(), &st), 0);
            QCOMPARE(st.st_mode & 0777, 0600u);
        }
    }

    void anUnusableFileIsSetAsideAndANewOneBegun_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: a valid file written by a newer version
        QTest::addColumn<int>("cut");          // > 0: a valid file cut to that many bytes
        QTest::newRow("garbage") << noise(5000, 7) << 0;
        QTest::newRow("a newer version") << QByteArray() << 0;
        QTest::newRow("truncated") << QByteArray() << 5000;
    }

    void anUnusableFileIsSetAsideAndANewOneBegun()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, cut);
        if (!bytes.isEmpty()) {
            QFile f(path());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(bytes);
        } else {
            {
                const auto drafts = DraftStore::open(path());
                // 40 drafts of 500 characters make 20,000 characters, far more than fits in 5000
                // bytes, so the cut is sure to lose data.
                for (int i = 0; i < 40; ++i)
                    drafts->keep("a", draft(QString::number(i), QString("字").repeated(500)));
            }
            if (cut > 0) {
                // Moves what is in the log into the main file and empties the log, so no log can
                // supply the pages that the cut removes.
                SQLite::Database(path().toStdString(), SQLite::OPEN_READWRITE)
                    .exec("PRAGMA wal_checkpoint(TRUNCATE)");
                QFile f(path());
                QVERIFY(f.resize(cut));
            } else {
                SQLite::Database(path().toStdString(), SQLite::OPEN_READWRITE)
                    .exec("PRAGMA user_version = 99");
            }
            // Taken after the damage, as the exact contents the file set aside must have.
            bytes = fileBytes(path());
        }
        const auto drafts = DraftStore::open(path());
        QCOMPARE(drafts->path(), path());
        QVERIFY(!drafts->setAside().isEmpty());
        QCOMPARE(fileBytes(drafts->setAside()), bytes); // kept as it was, never deleted
        // Draft 1 was among the 40 written above, so finding it would mean the old file was still
        // in use.
        QVERIFY(!drafts->draft("a", "1"));
        drafts->keep("a", draft("e1", "照样能写"));
        drafts->flush();
        QVERIFY(drafts->lastError().isEmpty());
        QCOMPARE(DraftStore::open(path())->draft("a", "e1")->text, "照样能写");
    }

    void aBrokenRowIsPassedOverAlone()
    {
        {
            const auto drafts = DraftStore::open(path());
            drafts->keep("a", draft("good", "好的"));
            drafts->setOpenPage("a", entryPage("good"));
        }
        {
            SQLite::Database db(path().toStdString(), SQLite::OPEN_READWRITE);
            db.exec("INSERT INTO drafts VALUES ('a', '', '', '', 0, '空的编号', '')");
            db.exec("INSERT INTO open_pages VALUES ('b', '{not json')");
            // Valid JSON with an unknown kind, where the row before is not JSON at all: parsing
            // alone does not make a page usable.
            db.exec("INSERT INTO open_pages VALUES ('c', '{\"kind\":\"elsewhere\"}')");
        }
        const auto drafts = DraftStore::open(path());
        // Bad rows do not condemn the file: it stays in place and its good rows are still read.
        QVERIFY(drafts->setAside().isEmpty());
        QCOMPARE(drafts->draft("a", "good")->text, "好的");
        QVERIFY(!drafts->draft("a", ""));
        QVERIFY(drafts->openPage("a"));
        QVERIFY(!drafts->openPage("b"));
        QVERIFY(!drafts->openPage("c"));
    }

    void noWritablePlaceKeepsDraftsInMemory()
    {
        ReadOnlyDir dir;
        if (!dir.ok() || !dir.seal()) QSKIP("no read-only directory here");
        const auto drafts = DraftStore::open(dir.path() + "/drafts.db");
        // An empty path is how the store tells that no file backs it. Keeping, flushing and
        // reading must still work.
        QVERIFY(drafts->path().isEmpty());
        drafts->keep("a", draft("e1", "只在内存里"));
        drafts->flush();
        QCOMPARE(drafts->draft("a", "e1")->text, "只在内存里");
    }
};

QTEST_GUILESS_MAIN(TestDrafts)
#include "tst_drafts.moc"
