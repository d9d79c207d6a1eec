#include "core/archive/backup.h"
#include "core/search/search.h"
#include "core/search/search_index.h"
#include "core/storage/db.h"
#include "core/storage/diary_reader.h"
#include "core/storage/drafts.h"
#include "core/store/local_encryption.h"
#include "core/util/wait.h"

#include "support/temp_files.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velloria;

namespace {

constexpr const char* kAccount = "13800000000";
constexpr const char* kPasscode = "rain on the roof";

Entry entry(int i, const QString& word = {})
{
    Entry e = Entry::empty("2026-03-01");
    e.id = QString("e%1").arg(i, 5, 10, QLatin1Char('0'));
    e.text = QString("第%1篇，今天下雨。%2").arg(i).arg(word);
    e.createdAt = QString("2026-03-01T08:00:%1.000").arg(i % 60, 2, 10, QLatin1Char('0'));
    return e;
}

bool holds(const QByteArray& bytes, const QString& word)
{
    const QByteArray utf16(reinterpret_cast<const char*>(word.utf16()), word.size() * 2);
    return bytes.contains(word.toUtf8()) || bytes.contains(utf16);
}

// One file converted as LocalEncryption converts it, as part of a turn.
void convert(const QString& diary, const QString& file, SqliteForm to, const DataKey& key)
{
    convertSqliteFile(file, to, key,
                      file == DiarySearch::pathBeside(diary)
                          ? &SearchIndex::prepare
                          : std::function<void(SQLite::Database&)>());
}

QStringList filesUnder(const QString& dir)
{
    QStringList files;
    QDirIterator it(dir, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext())
        files << it.next();
    return files;
}

} // namespace

// This computer's copy as a whole: every kind of file encrypted with one key when a passcode is
// set, plain again when it is removed, and a turn that was stopped finished after an unlock.
class TestLocalEncryption : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString diaryPath() const
    {
        const QString dir =
            m_dir.filePath(QString("%1-%2")
                               .arg(QTest::currentTestFunction())
                               .arg(QTest::currentDataTag() ? QTest::currentDataTag() : "")
                               .replace(' ', '_'));
        QDir().mkpath(dir);
        return dir + "/diary_local.db";
    }

    // A diary as the app leaves it: entries (one with `word`), a draft (with `draftWord`), the
    // search index, which found `word`, and a backup copy; every file opened with `key`.
    static void fill(const QString& diary, const DataKeyPtr& key, const QString& word = "晴天",
                     const QString& draftWord = "草稿")
    {
        {
            const auto db = LocalDb::open(diary, key);
            db->setSetting("phone", kAccount);
            for (int i = 0; i < 40; ++i)
                db->upsertEntry(entry(i, i == 7 ? word : QString()));
        }
        {
            const auto drafts = DraftStore::open(DraftStore::pathBeside(diary), key);
            QVERIFY(!drafts->path().isEmpty());
            drafts->keep(kAccount, {.entryId = "e00003",
                                    .entryDate = "2026-03-01",
                                    .createdAt = "2026-03-01T08:00:00.000",
                                    .isNew = false,
                                    .text = "写到一半的" + draftWord});
        }
        {
            DiarySearch search(DiarySearch::pathBeside(diary), {diary, key});
            search.catchUp();
            awaitTask(search.settled());
            const DiarySearch::Results found = awaitTask(search.find(word, 0, 10));
            QVERIFY2(!found.error, qPrintable(found.error.value_or("")));
            QCOMPARE(found.count, 1);
        }
        DiaryBackups backups({diary, key});
        awaitTask(backups.backUp(kAccount));
    }

    // Every file opens with `key` (plain ones without) and holds what fill() wrote.
    static void checkContent(const QString& diary, const DataKeyPtr& key)
    {
        QCOMPARE(LocalDb::open(diary, key)->allEntries().size(), 40);
        const auto drafts = DraftStore::open(DraftStore::pathBeside(diary), key);
        QVERIFY2(drafts->lastError().isEmpty(), qPrintable(drafts->lastError()));
        QVERIFY(drafts->draft(kAccount, "e00003"));
        const QStringList copies = DiaryBackups::everyCopy(diary);
        QCOMPARE(copies.size(), 1);
        QCOMPARE(DiaryBackups::inspect({copies.first(), key}, kAccount).entries, 40);
        DiarySearch search(DiarySearch::pathBeside(diary), {diary, key});
        const DiarySearch::Results found = awaitTask(search.find("晴天", 0, 10));
        QVERIFY2(!found.error, qPrintable(found.error.value_or("")));
        QCOMPARE(found.count, 1);
    }

private slots:
    void eachFileKindIsEncryptedWithTheKey()
    {
        fill(diaryPath(), nullptr);
        LocalEncryption copy(diaryPath());
        QCOMPARE(copy.files().size(), 4); // diary, drafts, index, one backup copy
        QVERIFY(!copy.keyNeeded());
        QList<int> heard;
        const auto [keyFile, key] = copy.turnOn(
            kAccount, kPasscode, [&](int done, int) { heard << done; },
            PasscodeHashing::cheapest());
        QCOMPARE(heard, (QList<int>{0, 1, 2, 3, 4}));
        QVERIFY(copy.keyNeeded());
        for (const QString& file : copy.files()) {
            QCOMPARE(sqliteFormOf(file), SqliteForm::Encrypted);
            QVERIFY2(!QFile::exists(file + ".converting"), qPrintable(file));
        }
        const KeyFile::Try opened = KeyFile::read(copy.keyPath(), kAccount).unlock(kPasscode);
        QVERIFY(opened.key && *opened.key == *key);
        checkContent(diaryPath(), opened.key);
        // Without the key nothing opens, and nothing is harmed.
        try {
            LocalDb::open(diaryPath());
            QFAIL("the encrypted diary opened without its key");
        } catch (const DbError& e) {
            QCOMPARE(e.kind, StorageError::Kind::WrongKey);
        }
        QVERIFY_THROWS_EXCEPTION(BackupError, DiaryBackups::inspect(copy.files().last(), kAccount));
        checkContent(diaryPath(), key);
    }

    // With encryption on, a word typed into an entry, one left in a draft, searched for and
    // copied into a backup is in no file under the diary's folder, in UTF-8 or UTF-16; and no
    // file there is a plain SQLite file.
    void noWordInClear()
    {
        const QString word = "蒲公英飞过栅栏";
        const QString draftWord = "萤火虫在窗外";
        LocalEncryption copy(diaryPath());
        const auto [keyFile, key] =
            copy.turnOn(kAccount, kPasscode, {}, PasscodeHashing::cheapest());
        fill(diaryPath(), key, word, draftWord);
        const QStringList files = filesUnder(QFileInfo(diaryPath()).path());
        QVERIFY(files.size() >= 5); // and the key file
        for (const QString& file : files) {
            const QByteArray bytes = test::fileBytes(file);
            QVERIFY2(!holds(bytes, word), qPrintable(file));
            QVERIFY2(!holds(bytes, draftWord), qPrintable(file));
            QVERIFY2(!bytes.startsWith("SQLite format 3"), qPrintable(file));
        }
        // They are there, for whoever has the key.
        QVERIFY(LocalDb::open(diaryPath(), key)->entryById("e00007")->text.contains(word));
        QVERIFY(DraftStore::open(DraftStore::pathBeside(diaryPath()), key)
                    ->draft(kAccount, "e00003")
                    ->text.contains(draftWord));
    }

    void turningOffMakesEveryFilePlainAndRemovesTheKey()
    {
        LocalEncryption copy(diaryPath());
        auto [keyFile, key] = copy.turnOn(kAccount, kPasscode, {}, PasscodeHashing::cheapest());
        fill(diaryPath(), key);
        copy.turnOff(keyFile, *key);
        QVERIFY(!QFile::exists(copy.keyPath()));
        QVERIFY(!copy.keyNeeded());
        for (const QString& file : copy.files())
            QCOMPARE(sqliteFormOf(file), SqliteForm::Plain);
        checkContent(diaryPath(), nullptr);
    }

    // A turn stopped half-way (a kill, a full disk) leaves files of both forms; after an unlock
    // finish() takes every file the way the key file says, and the files open.
    void aStoppedTurnIsFinishedAfterAnUnlock_data()
    {
        QTest::addColumn<KeyFile::Goal>("goal");
        QTest::addColumn<int>("converted"); // files converted before the stop
        QTest::newRow("turning on, stopped before any file") << KeyFile::Goal::Encrypted << 0;
        QTest::newRow("turning on, stopped after the diary") << KeyFile::Goal::Encrypted << 1;
        QTest::newRow("turning on, stopped before the copies") << KeyFile::Goal::Encrypted << 3;
        QTest::newRow("turning off, stopped before any file") << KeyFile::Goal::Plain << 0;
        QTest::newRow("turning off, stopped after two files") << KeyFile::Goal::Plain << 2;
    }
    void aStoppedTurnIsFinishedAfterAnUnlock()
    {
        QFETCH(KeyFile::Goal, goal);
        QFETCH(int, converted);
        LocalEncryption copy(diaryPath());
        DataKeyPtr key;
        if (goal == KeyFile::Goal::Encrypted) {
            fill(diaryPath(), nullptr);
            auto made =
                KeyFile::create(copy.keyPath(), kAccount, kPasscode, PasscodeHashing::cheapest());
            key = made.second;
        } else {
            auto [keyFile, made] =
                copy.turnOn(kAccount, kPasscode, {}, PasscodeHashing::cheapest());
            fill(diaryPath(), made);
            keyFile.setGoal(KeyFile::Goal::Plain);
            key = made;
        }
        const SqliteForm to =
            goal == KeyFile::Goal::Encrypted ? SqliteForm::Encrypted : SqliteForm::Plain;
        for (int i = 0; i < converted; ++i)
            convert(diaryPath(), copy.files().at(i), to, *key);

        // The next start: a key is needed, the passcode opens it, the turn is finished.
        QVERIFY(copy.keyNeeded());
        KeyFile keyFile = KeyFile::read(copy.keyPath(), kAccount);
        const KeyFile::Try opened = keyFile.unlock(kPasscode);
        QVERIFY(opened.key);
        const DataKeyPtr now = copy.finish(keyFile, opened.key);
        QCOMPARE(bool(now), goal == KeyFile::Goal::Encrypted);
        QCOMPARE(QFile::exists(copy.keyPath()), goal == KeyFile::Goal::Encrypted);
        for (const QString& file : copy.files())
            QCOMPARE(sqliteFormOf(file), to);
        checkContent(diaryPath(), now);
    }

    // A turn-off stopped after its last file needs no key: start-up finishes it.
    void aTurnOffStoppedAfterItsLastFileNeedsNoKey()
    {
        LocalEncryption copy(diaryPath());
        auto [keyFile, key] = copy.turnOn(kAccount, kPasscode, {}, PasscodeHashing::cheapest());
        fill(diaryPath(), key);
        keyFile.setGoal(KeyFile::Goal::Plain);
        for (const QString& file : copy.files())
            convert(diaryPath(), file, SqliteForm::Plain, *key);
        QVERIFY(!copy.keyNeeded());
        QVERIFY(!QFile::exists(copy.keyPath()));
        checkContent(diaryPath(), nullptr);
    }

    // "忘记密码": this computer's copy and its key go; a fresh diary opens without a key.
    void forgettingRemovesThisComputersCopy()
    {
        LocalEncryption copy(diaryPath());
        auto [keyFile, key] = copy.turnOn(kAccount, kPasscode, {}, PasscodeHashing::cheapest());
        fill(diaryPath(), key);
        copy.forget();
        QCOMPARE(copy.files(), QStringList());
        QVERIFY(!QFile::exists(copy.keyPath()));
        QVERIFY(!copy.keyNeeded());
        QVERIFY(LocalDb::open(diaryPath())->allEntries().isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestLocalEncryption)
#include "tst_local_encryption.moc"
