#include "core/search/search_index.h"
#include "core/storage/db.h"
#include "core/storage/diary_reader.h"
#include "core/storage/drafts.h"
#include "core/storage/sqlite_file.h"

#include "support/temp_files.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace velloria;

namespace {

Entry entry(int i, const QString& word = {})
{
    Entry e = Entry::empty("2026-03-01");
    e.id = QString("e%1").arg(i, 5, 10, QLatin1Char('0'));
    e.text = QString("第%1篇，今天下雨。%2").arg(i).arg(word);
    e.createdAt = QString("2026-03-01T08:00:%1.000").arg(i % 60, 2, 10, QLatin1Char('0'));
    return e;
}

// What an app killed with the file open leaves: the file and its write-ahead log, copied while
// the connection lives (closing it would move the log into the file).
void copyAsKilled(const QString& from, const QString& to)
{
    for (const char* suffix : {"", "-wal"}) {
        QFile::remove(to + suffix);
        if (QFile::exists(from + suffix)) QVERIFY(QFile::copy(from + suffix, to + suffix));
    }
}

bool holds(const QByteArray& bytes, const QString& word)
{
    const QByteArray utf16(reinterpret_cast<const char*>(word.utf16()), word.size() * 2);
    return bytes.contains(word.toUtf8()) || bytes.contains(utf16);
}

} // namespace

// The one opener with a key: encrypted files in SQLCipher 4's format, a wrong key that never
// harms a file, and conversions that leave the old file or the new one, whole.
class TestSqliteFile : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    DataKeyPtr m_key = DataKey::random();

    QString path(const QString& name = "diary.db") const
    {
        const QString dir =
            m_dir.filePath(QString("%1-%2")
                               .arg(QTest::currentTestFunction())
                               .arg(QTest::currentDataTag() ? QTest::currentDataTag() : "")
                               .replace(' ', '_'));
        QDir().mkpath(dir);
        return dir + "/" + name;
    }
    // A diary of `count` entries, encrypted with `key` or plain.
    static void fill(const QString& path, int count, const DataKeyPtr& key)
    {
        const auto db = LocalDb::open(path, key);
        for (int i = 0; i < count; ++i)
            db->upsertEntry(entry(i));
    }
    static QList<Entry> entriesOf(const QString& path, const DataKeyPtr& key)
    {
        return LocalDb::open(path, key)->allEntries();
    }

private slots:
    // The engine built in: SQLite3 Multiple Ciphers, keyed files in SQLCipher 4's format, with
    // what the app needs (full-text search, upserts, RETURNING) in encrypted files too.
    void theEngineIsTheAppsOwn()
    {
        QVERIFY2(QByteArray(sqlite3mc_version()).contains("Multiple Ciphers"), sqlite3mc_version());
        fill(path(), 1, m_key);
        SqliteFile keyed = openSqliteFile(path(), [&] {
            SqliteFileSpec spec;
            spec.key = m_key;
            return spec;
        }());
        QCOMPARE(keyed.db.execAndGet("PRAGMA cipher").getString(), std::string("sqlcipher"));
        QCOMPARE(keyed.db.execAndGet("PRAGMA legacy").getInt(), 4);
        QCOMPARE(keyed.db.execAndGet("PRAGMA page_size").getInt(), 4096);
        // Once a key is in use, what the engine frees it wipes (pages read, keys handed over).
        QCOMPARE(keyed.db.execAndGet("PRAGMA memory_security").getInt(), 1);
        keyed.db.exec("CREATE VIRTUAL TABLE words USING fts5(body)");
        keyed.db.exec("CREATE TABLE t (k TEXT PRIMARY KEY, n INTEGER)");
        keyed.db.exec("INSERT INTO words VALUES ('rain on the roof')");
        QCOMPARE(
            keyed.db.execAndGet("SELECT count(*) FROM words WHERE words MATCH 'roof'").getInt(), 1);
        QCOMPARE(keyed.db
                     .execAndGet("INSERT INTO t VALUES ('a', 1) ON CONFLICT (k) DO UPDATE SET "
                                 "n = n + 1 RETURNING n")
                     .getInt(),
                 1);
        QCOMPARE(QFileInfo(path()).size() % 4096, 0);
    }

    // With a key, neither the file nor its write-ahead log holds a word in clear, while the
    // connection is open and after it closed.
    void aKeyedFileHoldsNoWordInClear()
    {
        const QString word = "雨夜私语unique";
        {
            const auto db = LocalDb::open(path(), m_key);
            db->upsertEntry(entry(1, word));
            db->setSetting("phone", "13800000000");
            QVERIFY(QFile::exists(path() + "-wal"));
            for (const char* suffix : {"", "-wal"})
                QVERIFY2(!holds(test::fileBytes(path() + suffix), word), suffix);
        }
        const QByteArray bytes = test::fileBytes(path());
        QVERIFY(!bytes.startsWith("SQLite format 3"));
        QVERIFY(!holds(bytes, word));
        QVERIFY(!bytes.contains("13800000000"));
        QCOMPARE(entriesOf(path(), m_key).value(0).text, entry(1, word).text);
    }

    // A key that does not open a file (another key, or none) is said as such, and the file, its
    // log and its name are left exactly as they were: the drafts are not set aside as damaged.
    void aWrongKeyNeverHarmsAFile_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("noKey");
        QTest::newRow("diary, another key") << "diary" << false;
        QTest::newRow("diary, no key") << "diary" << true;
        QTest::newRow("drafts, another key") << "drafts" << false;
        QTest::newRow("drafts, no key") << "drafts" << true;
        QTest::newRow("search index, another key") << "index" << false;
        QTest::newRow("reader, another key") << "reader" << false;
        QTest::newRow("reader, no key") << "reader" << true;
    }
    void aWrongKeyNeverHarmsAFile()
    {
        QFETCH(QString, kind);
        QFETCH(bool, noKey);
        const DataKeyPtr wrong = noKey ? nullptr : DataKey::random();
        QString file = path();
        if (kind == "drafts") {
            file = path("drafts.db");
            auto drafts = DraftStore::open(file, m_key);
            drafts->keep("a", {.entryId = "e1",
                               .entryDate = "2026-03-01",
                               .createdAt = "2026-03-01T08:00:00.000",
                               .isNew = false,
                               .text = "草稿"});
        } else if (kind == "index") {
            file = path("search.db");
            SearchIndex::open(file, m_key)->put({{"e1", "下雨", 1, 1}});
        } else {
            fill(file, 20, m_key);
        }
        const QByteArray before = test::fileBytes(file);
        const QStringList namesBefore = QDir(QFileInfo(file).path()).entryList(QDir::Files);
        if (kind == "drafts") {
            const auto drafts = DraftStore::open(file, wrong);
            QVERIFY(drafts->path().isEmpty()); // in memory: the file is not this key's
            QVERIFY(drafts->setAside().isEmpty());
            QVERIFY2(drafts->lastError().contains("key"), qPrintable(drafts->lastError()));
        } else {
            try {
                if (kind == "diary") LocalDb::open(file, wrong);
                if (kind == "index") SearchIndex::open(file, wrong);
                if (kind == "reader") DiaryReader::open({file, wrong})->entryCount();
                QFAIL("a file opened with a key that is not its own");
            } catch (const StorageError& e) {
                QCOMPARE(e.kind, StorageError::Kind::WrongKey);
            }
        }
        QCOMPARE(test::fileBytes(file), before);
        QCOMPARE(QDir(QFileInfo(file).path()).entryList(QDir::Files), namesBefore);
        if (kind == "drafts")
            QCOMPARE(DraftStore::open(file, m_key)->draft("a", "e1")->text, QString("草稿"));
        else if (kind != "index")
            QCOMPARE(DiaryReader::open({file, m_key})->entryCount(), qint64(20));
    }

    // A plain file converts to an encrypted one and back with every row, those still in the
    // write-ahead log of an app that was killed included, and nothing left beside it.
    void aConversionKeepsEveryRow_data()
    {
        QTest::addColumn<bool>("logLeft");
        QTest::addColumn<int>("pageSize");
        QTest::newRow("a closed file") << false << 0;
        QTest::newRow("a killed app's file and log") << true << 0;
        QTest::newRow("a file of small pages") << false << 1024;
    }
    void aConversionKeepsEveryRow()
    {
        QFETCH(bool, logLeft);
        QFETCH(int, pageSize);
        const QString file = path();
        {
            const auto db = LocalDb::open(path("live.db"));
            for (int i = 0; i < 300; ++i)
                db->upsertEntry(entry(i));
            if (logLeft) copyAsKilled(path("live.db"), file);
        }
        if (!logLeft) QVERIFY(QFile::copy(path("live.db"), file));
        if (pageSize) {
            SQLite::Database raw(file.toStdString(), SQLite::OPEN_READWRITE);
            raw.exec("PRAGMA journal_mode=DELETE");
            raw.exec("PRAGMA page_size=" + std::to_string(pageSize));
            raw.exec("VACUUM");
            QCOMPARE(raw.execAndGet("PRAGMA page_size").getInt(), pageSize);
        }
        QCOMPARE(QFile::exists(file + "-wal"), logLeft);
        const QList<Entry> rows = entriesOf(path("live.db"), nullptr);
        QCOMPARE(rows.size(), 300);

        QVERIFY(convertSqliteFile(file, SqliteForm::Encrypted, *m_key));
        QCOMPARE(sqliteFormOf(file), SqliteForm::Encrypted);
        QCOMPARE(QDir(QFileInfo(file).path()).entryList({"diary.db*"}, QDir::Files),
                 QStringList{"diary.db"});
        QVERIFY(!convertSqliteFile(file, SqliteForm::Encrypted, *m_key)); // already
        QCOMPARE(entriesOf(file, m_key), rows);
        QCOMPARE(QFileInfo(file).size() % 4096, 0); // whole cipher pages
        QCOMPARE(QFileInfo(file).permissions(), QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                    QFileDevice::ReadUser | QFileDevice::WriteUser);

        QVERIFY(convertSqliteFile(file, SqliteForm::Plain, *m_key));
        QCOMPARE(sqliteFormOf(file), SqliteForm::Plain);
        QCOMPARE(entriesOf(file, nullptr), rows);
        SQLite::Database raw(file.toStdString(), SQLite::OPEN_READONLY);
        QCOMPARE(raw.execAndGet("PRAGMA integrity_check").getString(), std::string("ok"));
    }

    // A file another connection holds (its newest rows perhaps still in its log) is not
    // converted: the copy would miss them.
    void aFileInUseIsNotConverted()
    {
        const auto db = LocalDb::open(path());
        for (int i = 0; i < 5; ++i)
            db->upsertEntry(entry(i));
        db->scrub(); // the schema and these rows in the file itself, the rest in its log
        for (int i = 5; i < 30; ++i)
            db->upsertEntry(entry(i));
        QVERIFY(QFileInfo(path() + "-wal").size() > 0);
        QVERIFY_THROWS_EXCEPTION(StorageError,
                                 convertSqliteFile(path(), SqliteForm::Encrypted, *m_key));
        QCOMPARE(sqliteFormOf(path()), SqliteForm::Plain);
        QVERIFY(!QFile::exists(path() + ".converting"));
        db->upsertEntry(entry(30));
        QCOMPARE(DiaryReader::open(path())->entryCount(), qint64(31));
    }

    // A file encrypted with another key is neither converted nor touched.
    void aFileOfAnotherKeyIsNotConverted_data()
    {
        QTest::addColumn<SqliteForm>("to");
        QTest::newRow("to plain") << SqliteForm::Plain;
        QTest::newRow("to encrypted") << SqliteForm::Encrypted;
    }
    void aFileOfAnotherKeyIsNotConverted()
    {
        QFETCH(SqliteForm, to);
        fill(path(), 10, m_key);
        const QByteArray before = test::fileBytes(path());
        try {
            convertSqliteFile(path(), to, *DataKey::random());
            QFAIL("a file of another key was converted");
        } catch (const StorageError& e) {
            QCOMPARE(e.kind, StorageError::Kind::WrongKey);
        }
        QCOMPARE(test::fileBytes(path()), before);
        QVERIFY(!QFile::exists(path() + ".converting"));
    }

    // A conversion a kill stopped leaves the old file and a part of a copy: the next open with
    // the key finishes the conversion and removes the copy.
    void anOpenWithTheKeyFinishesAStoppedConversion()
    {
        fill(path(), 50, nullptr);
        const QList<Entry> rows = entriesOf(path(), nullptr);
        QFile part(path() + ".converting");
        QVERIFY(part.open(QIODevice::WriteOnly));
        part.write(test::fileBytes(path()).left(5000));
        part.close();
        QCOMPARE(entriesOf(path(), m_key), rows);
        QCOMPARE(sqliteFormOf(path()), SqliteForm::Encrypted);
        QVERIFY(!QFile::exists(path() + ".converting"));
    }

    // A reader reads a file in either form: an encrypted one with the key, a plain one (a copy
    // from before encryption was on) as it is.
    void aReaderReadsEitherForm()
    {
        fill(path("plain.db"), 3, nullptr);
        fill(path("encrypted.db"), 4, m_key);
        QCOMPARE(DiaryReader::open({path("plain.db"), m_key})->entryCount(), qint64(3));
        QCOMPARE(DiaryReader::open({path("encrypted.db"), m_key})->entryCount(), qint64(4));
        QCOMPARE(DiaryReader::open(path("plain.db"))->entryCount(), qint64(3));
    }

    // An encrypted diary restores a plain copy (taken before encryption was on) and stays
    // encrypted.
    void anEncryptedDiaryRestoresAPlainCopy()
    {
        fill(path("copy.db"), 7, nullptr);
        const QList<Entry> copied = entriesOf(path("copy.db"), nullptr);
        {
            SQLite::Database copy(path("copy.db").toStdString(), SQLite::OPEN_READWRITE);
            copy.exec("PRAGMA journal_mode=DELETE"); // as backup copies are kept
        }
        const QByteArray copyBefore = test::fileBytes(path("copy.db"));
        const auto db = LocalDb::open(path(), m_key);
        db->upsertEntry(entry(99));
        db->replaceWith(path("copy.db"));
        QCOMPARE(db->allEntries(), copied);
        db->upsertEntry(entry(100, "after"));
        QCOMPARE(sqliteFormOf(path()), SqliteForm::Encrypted);
        QCOMPARE(test::fileBytes(path("copy.db")), copyBefore);
        QCOMPARE(QDir(QFileInfo(path()).path()).entryList({"*.restoring*"}, QDir::Files),
                 QStringList());
    }
};

QTEST_GUILESS_MAIN(TestSqliteFile)
#include "tst_sqlite_file.moc"
