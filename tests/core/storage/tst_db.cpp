/*
 * Exercises LocalDb on real SQLite files in a temporary directory, through its own calls and, as a
 * cross-check, through separate raw SQLite connections to the same file. The checks cover the
 * schema, upserts and their replacement rules, list order, shortened list texts, background
 * loading, and how opening copes with foreign, newer or read-only files. The Qt Test hooks give a
 * test, or a data row of it, a newly created database and close it afterwards. Many tests close
 * and reopen the database themselves, because a read may be answered from memory or from the file
 * and both must agree.
 */
#include "core/storage/db.h"
#include "core/storage/diary_reader.h"
#include "core/util/wait.h"

#include "support/temp_files.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace velloria;

namespace {

struct ColumnInfo {
    QString name, type;
    bool notNull;
    QString defaultValue; // as SQLite stores the DEFAULT expression; empty for none
    bool primaryKey;
    bool operator==(const ColumnInfo&) const = default;
};

// Reads through its own connection, which SQLiteCpp opens read-only by default, so the answer is
// what the file holds rather than what LocalDb believes. A table that doesn't exist gives no rows
// and so an empty list, not an error.
QList<ColumnInfo> tableInfo(const QString& path, const char* table)
{
    SQLite::Database raw(path.toStdString());
    SQLite::Statement st(raw, std::string("PRAGMA table_info(") + table + ")");
    QList<ColumnInfo> out;
    while (st.executeStep())
        out.append({QString::fromStdString(st.getColumn("name").getString()),
                    QString::fromStdString(st.getColumn("type").getString()),
                    st.getColumn("notnull").getInt() != 0,
                    st.getColumn("dflt_value").isNull()
                        ? QString()
                        : QString::fromStdString(st.getColumn("dflt_value").getString()),
                    st.getColumn("pk").getInt() != 0});
    return out;
}

// Builds an entry whose text contains its id, so rows stay distinguishable by content too.
// updatedAt starts equal to createdAt; a test that cares about the difference has to set it.
Entry entry(const QString& id, const QString& date, const QString& createdAt, bool deleted = false,
            bool dirty = false)
{
    Entry e;
    e.id = id;
    e.entryDate = date;
    e.text = "正文 " + id;
    e.createdAt = createdAt;
    e.updatedAt = createdAt;
    e.deleted = deleted;
    e.dirty = dirty;
    return e;
}

// The start date is the same for all summaries made here. Tests of order and range therefore
// depend on the end date alone.
Summary summary(const QString& id, const QString& type, const QString& key, const QString& end)
{
    Summary s;
    s.id = id;
    s.periodType = type;
    s.periodKey = key;
    s.startDate = "2026-01-01";
    s.endDate = end;
    s.content = "## 小结";
    return s;
}

// Keeps the order of the list, so comparing the result checks order as well as membership. Tests
// that don't care about order sort it first.
QStringList ids(const QList<Entry>& entries)
{
    QStringList out;
    for (const auto& e : entries)
        out << e.id;
    return out;
}

} // namespace

// Holds one open database at a time for the running test. The directory lives as long as the test
// object, so files of finished tests stay until the end and must not share names with later ones.
class TestLocalDb : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_path;
    std::unique_ptr<LocalDb> m_db;

private slots:
    // The file is named after the test function, and the rows of a data-driven test share that
    // function. The old file is removed first; otherwise the second row would start with the first
    // row's entries.
    void init()
    {
        m_path = m_dir.filePath(QString("diary_%1.db").arg(QTest::currentTestFunction()));
        QFile::remove(m_path);
        m_db = LocalDb::open(m_path);
    }
    // Also runs after a failed check, so the connection is closed before the next init() removes
    // or creates a file. Tests may leave m_db empty, as resetting it twice does nothing.
    void cleanup() { m_db.reset(); }

    void freshFileHasTheSchema();
    void freshFileIsEmpty();
    void reopeningKeepsRowsAndSchema();
    void settingsReplaceByKey();
    void cursorRoundTrip();
    void cursorFailsWithoutMetaRow();
    void upsertEntryOverwritesEveryColumn();
    void upsertSummaryReplacesByPeriod();
    void listsFilterAndOrder();
    void dirtyEntriesIncludeTombstones();
    void readsAgreeWithTheTable();
    void theIndexIsAddedToAFileWithoutIt();
    void closingEmptiesTheLogWhileAReaderStaysOpen();
    void writesDuringTheBackgroundReadAreKept();
    void longTextsAreListedByTheirHeadAndReadWhole();
    void summariesAreListedByTheirHead_data();
    void summariesAreListedByTheirHead();
    void newerSchemaIsRefused();
    void writesAreCommittedWhenTheCallReturns();
    void valuesAreBoundNotSpliced();

    void badFilesFailClearlyAndStayUntouched_data();
    void badFilesFailClearlyAndStayUntouched();
    void readOnlyFileRefusesWritesAndKeepsRows();
    void deletedEntriesKeepNoWords_data();
    void deletedEntriesKeepNoWords();
};

void TestLocalDb::freshFileHasTheSchema()
{
    // Defaults are compared as SQL expression text, so the quotes belong to the value: 'pending'
    // with its quotes, but a bare 0. The id columns expect notNull to be false because SQLite
    // doesn't imply NOT NULL for a TEXT primary key.
    const QList<ColumnInfo> entries{
        {"id", "TEXT", false, "", true},
        {"entry_date", "TEXT", true, "", false},
        {"title", "TEXT", true, "''", false},
        {"subtitle", "TEXT", true, "''", false},
        {"text", "TEXT", true, "''", false},
        {"polish_status", "TEXT", true, "'pending'", false},
        {"created_at", "TEXT", true, "''", false},
        {"updated_at", "TEXT", true, "''", false},
        {"deleted", "INTEGER", true, "0", false},
        {"dirty", "INTEGER", true, "0", false},
        {"seq", "INTEGER", true, "0", false},
    };
    const QList<ColumnInfo> summaries{
        {"id", "TEXT", false, "", true},
        {"period_type", "TEXT", true, "", false},
        {"period_key", "TEXT", true, "", false},
        {"start_date", "TEXT", true, "", false},
        {"end_date", "TEXT", true, "", false},
        {"title", "TEXT", true, "''", false},
        {"content", "TEXT", true, "''", false},
        {"stale", "INTEGER", true, "0", false},
        {"generated_at", "TEXT", true, "''", false},
        {"updated_at", "TEXT", true, "''", false},
        {"seq", "INTEGER", true, "0", false},
    };
    QCOMPARE(tableInfo(m_path, "entries"), entries);
    QCOMPARE(tableInfo(m_path, "summaries"), summaries);
    QCOMPARE(
        tableInfo(m_path, "settings"),
        (QList<ColumnInfo>{{"key", "TEXT", false, "", true}, {"value", "TEXT", true, "", false}}));
    QCOMPARE(tableInfo(m_path, "meta"),
             (QList<ColumnInfo>{{"cursor", "INTEGER", true, "0", false}}));

    SQLite::Database raw(m_path.toStdString());
    QCOMPARE(raw.execAndGet("PRAGMA user_version").getInt(), 1);
    // The cursor lives in a single row of meta, which creation has to insert: cursor() fails
    // without it, as cursorFailsWithoutMetaRow() shows.
    QCOMPARE(raw.execAndGet("SELECT count(*) FROM meta").getInt(), 1);
    // Besides the one behind UNIQUE(period_type, period_key), an index of each table for the
    // first screen; no triggers or views.
    SQLite::Statement objects(raw,
                              "SELECT type, name, tbl_name FROM sqlite_master WHERE type "
                              "!= 'table' AND name NOT LIKE 'sqlite_autoindex_%' ORDER BY name");
    // The query sorts by name, so entries_timeline comes before summaries_timeline and the loop
    // can take one row per table in this order. An index added to the schema has to be added here
    // at its sorted place.
    for (const char* table : {"entries", "summaries"}) {
        QVERIFY(objects.executeStep());
        QCOMPARE(objects.getColumn("name").getString(), std::string(table) + "_timeline");
        QCOMPARE(objects.getColumn("tbl_name").getString(), table);
    }
    // No row may be left: this catches an extra index, trigger or view that the loop wouldn't see.
    QVERIFY(!objects.executeStep());
    SQLite::Statement unique(raw, "PRAGMA index_list(summaries)");
    QStringList uniqueColumns;
    while (unique.executeStep()) {
        // SQLite marks where an index came from: "u" for a UNIQUE constraint, "pk" for the primary
        // key, "c" for CREATE INDEX. Only the first kind is wanted, so the id's own index and
        // summaries_timeline are passed over.
        if (unique.getColumn("origin").getString() != "u") continue;
        SQLite::Statement cols(raw,
                               "PRAGMA index_info(" + unique.getColumn("name").getString() + ")");
        while (cols.executeStep())
            uniqueColumns << QString::fromStdString(cols.getColumn("name").getString());
    }
    // The order matters too, since index_info lists the columns in their order within the index.
    QCOMPARE(uniqueColumns, (QStringList{"period_type", "period_key"}));
}

void TestLocalDb::freshFileIsEmpty()
{
    // A setting never stored reads as nullopt, which callers can tell from any stored value.
    QCOMPARE(m_db->setting("server_url"), std::nullopt);
    QCOMPARE(m_db->cursor(), 0);
    QVERIFY(m_db->allEntries().isEmpty());
    QVERIFY(m_db->allSummaries().isEmpty());
    QVERIFY(m_db->dirtyEntries().isEmpty());
    QCOMPARE(m_db->entryById("nope"), std::nullopt);
}

void TestLocalDb::reopeningKeepsRowsAndSchema()
{
    m_db->upsertEntry(entry("a", "2026-01-01", "t1", false, true));
    m_db->setCursor(42);
    m_db->setSetting("phone", "13800000000");
    // Closes the first connection before the second open, so the values below have to come from
    // the file and not from the old object's memory.
    m_db.reset();

    // A second open must not run the creation steps again: they would fail on existing tables
    // or add a second meta row.
    m_db = LocalDb::open(m_path);
    QCOMPARE(ids(m_db->allEntries()), QStringList{"a"});
    QCOMPARE(m_db->cursor(), 42);
    QCOMPARE(m_db->setting("phone"), "13800000000");
    SQLite::Database raw(m_path.toStdString());
    QCOMPARE(raw.execAndGet("SELECT count(*) FROM meta").getInt(), 1);
}

void TestLocalDb::settingsReplaceByKey()
{
    m_db->setSetting("server_url", "https://a.example");
    m_db->setSetting("server_url", "https://b.example");
    m_db->setSetting("phone", "");
    QCOMPARE(m_db->setting("server_url"), "https://b.example");
    QCOMPARE(m_db->setting("phone"), QString(""));
    SQLite::Database raw(m_path.toStdString());
    // Reading the value back can't show a leftover row with the same key, so the rows are counted
    // in the table itself.
    QCOMPARE(raw.execAndGet("SELECT count(*) FROM settings WHERE key='server_url'").getInt(), 1);
}

void TestLocalDb::cursorRoundTrip()
{
    m_db->setCursor(42);
    QCOMPARE(m_db->cursor(), 42);
    // This is 2^53 + 1, the first whole number a double can't hold. If the cursor passed through a
    // double on its way in or out, it would come back as 9007199254740992; a 32-bit integer would
    // lose it altogether.
    m_db->setCursor(9007199254740993);
    QCOMPARE(m_db->cursor(), 9007199254740993);
}

void TestLocalDb::cursorFailsWithoutMetaRow()
{
    {
        // The braces close this connection before the cursor is read, so the delete is finished
        // and holds no lock.
        SQLite::Database raw(m_path.toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("DELETE FROM meta");
    }
    // A missing row must be an error and not read as 0, because 0 is what a new file reports.
    QVERIFY_THROWS_EXCEPTION(DbError, m_db->cursor());
}

void TestLocalDb::upsertEntryOverwritesEveryColumn()
{
    Entry first = entry("a", "2026-01-01", "2026-01-01T08:00:00.000", false, true);
    first.title = "旧";
    first.seq = 3;
    m_db->upsertEntry(first);

    // Differs from the first version in date, stamps, words, status, flags and seq. A column
    // forgotten in the update part of the upsert would keep its old value and show in the
    // comparison below.
    Entry second = entry("a", "2026-01-02", "2026-01-02T08:00:00.000", true, false);
    second.title = "";
    second.subtitle = "新";
    second.polishStatus = "done";
    second.seq = 9;
    m_db->upsertEntry(second);

    // Deleted now: stored without its words.
    Entry tomb = second;
    tomb.subtitle.clear();
    tomb.text.clear();
    // The deleted entry is still found by id with its status and seq, while the list after it
    // leaves it out.
    QCOMPARE(m_db->entryById("a"), tomb);
    QVERIFY(m_db->allEntries().isEmpty());
}

void TestLocalDb::upsertSummaryReplacesByPeriod()
{
    m_db->upsertSummary(summary("s1", "week", "2026-W02", "2026-01-11"));
    m_db->upsertSummary(summary("s2", "month", "2026-01", "2026-01-31"));
    // Summaries are unique by period type and key as well as by id. Here the id is new but week
    // 2026-W02 is taken, so s1 has to go; keeping both would break the UNIQUE constraint.
    Summary newer = summary("s3", "week", "2026-W02", "2026-01-11");
    newer.title = "重写";
    m_db->upsertSummary(newer); // new id, same period: replaces s1

    const QList<Summary> all = m_db->allSummaries();
    // Two rows and not three: s2 for the month, and s3 in place of s1.
    QCOMPARE(all.size(), 2);
    QCOMPARE(all[0].id, "s2"); // latest end date first
    QCOMPARE(all[1], newer);

    Summary sameId = summary("s2", "month", "2026-01", "2026-01-31");
    sameId.stale = true;
    m_db->upsertSummary(sameId);
    QCOMPARE(m_db->allSummaries()[0], sameId);

    // From a date on: those that end on it or later, in the same order.
    const QList<Summary> now = m_db->allSummaries();
    // A null date sets no lower bound, so the result is the full list.
    QCOMPARE(m_db->summariesSince(QString()), now);
    QCOMPARE(m_db->summariesSince("2026-01-11"), now);
    // The bound is inclusive. With end dates 2026-01-31 and 2026-01-11, asking from the 11th gives
    // both, from the 12th only the month, from the 31st still the month, and from 1 February
    // nothing.
    QCOMPARE(m_db->summariesSince("2026-01-12"), now.mid(0, 1));
    QCOMPARE(m_db->summariesSince("2026-01-31"), now.mid(0, 1));
    QVERIFY(m_db->summariesSince("2026-02-01").isEmpty());
}

void TestLocalDb::listsFilterAndOrder()
{
    // Stored out of date order on purpose, so a list in insertion order would fail. The deleted
    // entry has the latest date and would stand first if the filter missed it.
    m_db->upsertEntry(entry("old", "2026-01-01", "2026-01-01T08:00:00.000"));
    m_db->upsertEntry(entry("morning", "2026-01-03", "2026-01-03T08:00:00.000"));
    m_db->upsertEntry(entry("evening", "2026-01-03", "2026-01-03T21:00:00.000"));
    m_db->upsertEntry(entry("gone", "2026-01-04", "2026-01-04T08:00:00.000", true));
    m_db->upsertEntry(entry("middle", "2026-01-02", "2026-01-02T08:00:00.000"));

    QCOMPARE(ids(m_db->allEntries()), (QStringList{"evening", "morning", "middle", "old"}));
    QVERIFY(m_db->entryById("gone").has_value());
    QVERIFY(m_db->entryById("gone")->deleted);
}

void TestLocalDb::dirtyEntriesIncludeTombstones()
{
    // The four rows are the four combinations of deleted and dirty. Only dirty decides: a deletion
    // not yet sent has to be in the list, while a settled one must not be.
    m_db->upsertEntry(entry("clean", "2026-01-01", "t"));
    m_db->upsertEntry(entry("edited", "2026-01-01", "t", false, true));
    m_db->upsertEntry(entry("tombstone", "2026-01-01", "t", true, true));
    m_db->upsertEntry(entry("settled", "2026-01-01", "t", true, false));
    QStringList dirty = ids(m_db->dirtyEntries());
    // Sorted because this test is about which entries are listed, not their order.
    dirty.sort();
    QCOMPARE(dirty, (QStringList{"edited", "tombstone"}));
}

// Entry reads come from memory; they must match what the table itself answers, in the same
// order, also after rewrites, deletions, non-ASCII dates and a reopen.
void TestLocalDb::readsAgreeWithTheTable()
{
    // The fixed seed gives the same sequence of entries on each run, so a failure can be repeated.
    QRandomGenerator random(20261216);
    // SQLite compares these as UTF-8 bytes, QString by UTF-16 units, and the two disagree here.
    // The emoji's bytes start with F0 and those of the full-width zero with EF, so SQLite puts the
    // emoji higher; in UTF-16 the emoji starts with D83D, below FF10. A plain QString comparison
    // in memory would therefore order these dates differently from the table.
    const QStringList dates{
        "2026-01-01", "2026-01-02", "2025-12-31", "2026-01-0é", "2026-01-0😀", "2026-01-0０", ""};
    // The second stamp extends the first, so in descending order the longer one comes first. The
    // emoji and U+FFFD repeat the byte order case of the dates for the second sort key.
    const QStringList stamps{"2026-01-01T08:00:00.000",
                             "2026-01-01T08:00:00.000123",
                             "2026-01-01T21:00:00.000",
                             "😀",
                             "�",
                             ""};
    // 400 writes over 120 ids mean that most writes hit an id already stored, changing its date,
    // stamp and flags. Entries thus move in the list, leave it and come back.
    for (int i = 0; i < 400; ++i) {
        Entry e = entry(QString::number(random.bounded(120)), dates[random.bounded(dates.size())],
                        stamps[random.bounded(stamps.size())], random.bounded(4) == 0,
                        random.bounded(3) == 0);
        m_db->upsertEntry(e);
    }

    // Opens a new connection for each query, so it sees what has been committed by then. Only the
    // id and the two sort keys are returned, in the order SQLite gives them.
    auto viaSql = [&](const char* sql) {
        SQLite::Database raw(m_path.toStdString());
        SQLite::Statement st(raw, sql);
        QList<QStringList> rows;
        while (st.executeStep())
            rows << QStringList{QString::fromStdString(st.getColumn("id").getString()),
                                QString::fromStdString(st.getColumn("entry_date").getString()),
                                QString::fromStdString(st.getColumn("created_at").getString())};
        return rows;
    };
    // Brings entries into the same row shape as viaSql(), id first; the two helpers below rely on
    // that position.
    auto keys = [](const QList<Entry>& list) {
        QList<QStringList> rows;
        for (const auto& e : list)
            rows << QStringList{e.id, e.entryDate, e.createdAt};
        return rows;
    };
    // Rows equal in both sort keys may come in any order: compare the keys, then the id sets.
    auto sortKeysOnly = [](QList<QStringList> rows) {
        for (auto& r : rows)
            r.removeFirst();
        return rows;
    };
    auto sortedIds = [](QList<QStringList> rows) {
        QStringList out;
        for (const auto& r : rows)
            out << r.first();
        out.sort();
        return out;
    };

    // The first pass checks the object that did the writing, the second the same rows after a
    // reopen. Both must match the table.
    for (int pass = 0; pass < 2; ++pass) {
        const auto expected = viaSql(
            "SELECT * FROM entries WHERE deleted=0 ORDER BY entry_date DESC, created_at DESC");
        const auto actual = keys(m_db->allEntries());
        QCOMPARE(sortKeysOnly(actual), sortKeysOnly(expected));
        QCOMPARE(sortedIds(actual), sortedIds(expected));
        // Compared directly, without the helpers for ties, so dirtyEntries() has to give the same
        // order as this unsorted query too.
        QCOMPARE(keys(m_db->dirtyEntries()), viaSql("SELECT * FROM entries WHERE dirty=1"));
        for (int id = 0; id < 120; ++id) {
            const auto row =
                viaSql(qPrintable(QString("SELECT * FROM entries WHERE id='%1'").arg(id)));
            const auto found = m_db->entryById(QString::number(id));
            // Deleted ids count as found, because the query doesn't filter them. An id the random
            // writes never picked has to be missing on both sides.
            QCOMPARE(found.has_value(), !row.isEmpty());
        }
        m_db.reset();
        m_db = LocalDb::open(m_path);
    }

    // The first screen, read through the index before anything else, is the list's head.
    const QList<Entry> whole = m_db->allEntries();
    m_db.reset();
    m_db = LocalDb::open(m_path);
    // Checked before and after firstEntries(): reading the first screen must not pull the whole
    // table into memory.
    QVERIFY(!m_db->entriesLoaded());
    const QList<Entry> first = m_db->firstEntries(60);
    QVERIFY(!m_db->entriesLoaded());
    QCOMPARE(sortKeysOnly(keys(first)), sortKeysOnly(keys(whole.mid(0, 60))));
    // A limit above the number of rows is no error; it returns what there is, here at most 120
    // entries.
    QCOMPARE(m_db->firstEntries(100000).size(), whole.size());
}

// Memory keeps what a list shows of a long text; every read that hands out an entry to store,
// send or edit has it whole, before and after the table is in memory, and a cut text can never
// be written back over the whole one.
void TestLocalDb::longTextsAreListedByTheirHeadAndReadWhole()
{
    // 309 UTF-16 units in all: 5 for the first line and its breaks, 300 repeated characters, 2 for
    // the emoji and 2 for the ending. That is far beyond the head of under 100 units expected
    // below.
    const QString longText = "第一行\n\n" + QString(300, u'长') + "😀尾巴";
    Entry clean = entry("long", "2026-01-02", "2026-01-02T08:00:00.000");
    clean.text = longText;
    Entry dirty = entry("dirty", "2026-01-01", "2026-01-01T08:00:00.000", false, true);
    dirty.text = "脏" + longText;
    Entry gone = entry("gone", "2026-01-01", "2026-01-01T07:00:00.000", true, true);
    gone.text = "删" + longText;
    m_db->upsertEntry(clean);
    m_db->upsertEntry(dirty);
    m_db->upsertEntry(gone);

    // The same checks run twice on a reopened file, first without loading the table, then with
    // loadEntries() awaited. Both ways of answering have to give the same results.
    for (const bool inMemory : {false, true}) {
        m_db.reset();
        m_db = LocalDb::open(m_path);
        if (inMemory) awaitTask(m_db->loadEntries());
        const QString when = inMemory ? "in memory" : "from the file";

        const QList<Entry> first = m_db->firstEntries(10);
        QCOMPARE(ids(first), QStringList({"long", "dirty"}));
        // Being flagged isn't enough: the head must also be an unchanged beginning of the text.
        QVERIFY2(first[0].textCut && longText.startsWith(first[0].text), qPrintable(when));
        QVERIFY(first[0].text.size() < 100);
        QCOMPARE(m_db->listedRow("long").entry().text, first[0].text);
        // Some days' entries in one read: as listed, latest day first, the deleted one nowhere.
        const QList<Entry> days = m_db->listedOn({"2026-01-01", "2026-01-02", "2025-01-01"});
        QCOMPARE(ids(days), QStringList({"long", "dirty"}));
        QCOMPARE(days[0].text, first[0].text);

        QCOMPARE(m_db->entryById("long")->text, longText);
        QCOMPARE(m_db->entryById("long")->textCut, false);
        QCOMPARE(m_db->entryById("gone")->text, QString()); // deleted: no words kept
        QCOMPARE(m_db->entryById("nothing"), std::nullopt);
        QVERIFY(m_db->listedRow("nothing").isNull());
        // This is the list of what has to be sent, so unlike the lists above it includes the
        // deleted entry and carries full texts.
        const QList<Entry> toSend = m_db->dirtyEntries();
        QCOMPARE(ids(toSend), QStringList({"dirty", "gone"}));
        QCOMPARE(toSend[0].text, "脏" + longText);
        QCOMPARE(toSend[1].text, QString());

        const QList<Entry> all = m_db->allEntries();
        QCOMPARE(ids(all), QStringList({"long", "dirty"}));
        QVERIFY(all[0].textCut && all[1].textCut);
        // Storing or sending the head would drop the rest of the text: refused, file unchanged.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, m_db->upsertEntry(all[0].copyWith(true)));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, all[0].toServerJson());
        QCOMPARE(m_db->entryById("long")->text, longText);
        QCOMPARE(m_db->entryById("long")->dirty, false);
        // A new text makes an entry whole again.
        const Entry edited = all[0].copyWith(true, {.text = longText + "。"});
        QVERIFY(!edited.textCut);
        m_db->upsertEntry(edited);
        QCOMPARE(m_db->entryById("long")->text, longText + "。");
        // Puts the original back, so the second pass starts with the same text as the first.
        m_db->upsertEntry(clean);
    }
}

void TestLocalDb::summariesAreListedByTheirHead_data()
{
    QTest::addColumn<QString>("content");
    QTest::addColumn<bool>("cut");
    QTest::newRow("short") << "## 小结\n\n这周很好。" << false;
    QTest::newRow("long") << "## 小结\n\n" + QString(2000, u'长') << true;
    // The file is read only a little beyond the head: a head of spaces still counts as cut.
    QTest::newRow("spaces before the words") << QString(400, u' ') + "后面的字" << true;
    // A head of exactly 256 units would take the 255 spaces and the first half of the emoji. The
    // cut has to fall before it, as half a surrogate pair isn't a character.
    QTest::newRow("emoji across the read's end") << QString(255, u' ') + "😀😀尾巴" << true;
}

// Lists keep a head of a summary's content; the file keeps it whole, and the head can never be
// written back over it.
void TestLocalDb::summariesAreListedByTheirHead()
{
    QFETCH(QString, content);
    QFETCH(bool, cut);
    Summary whole = summary("s1", "week", "2026-W02", "2026-01-11");
    whole.content = content;
    m_db->upsertSummary(whole);

    // value(0) gives a default summary if the list is empty, so a missing row fails the checks
    // below instead of reading past the end.
    const Summary listed = m_db->allSummaries().value(0);
    QCOMPARE(listed.contentCut, cut);
    QVERIFY(content.startsWith(listed.content));
    QVERIFY(listed.content.size() <= 256);
    // The emptiness check has to come first, because back() needs at least one character.
    QVERIFY(!listed.content.isEmpty() && !listed.content.back().isHighSurrogate());
    if (cut) {
        // Both ways out are closed to a cut summary: storing it and turning it into JSON.
        QVERIFY_THROWS_EXCEPTION(std::logic_error, m_db->upsertSummary(listed));
        QVERIFY_THROWS_EXCEPTION(std::logic_error, listed.toJson());
    } else {
        QCOMPARE(listed, whole);
    }
    const auto reader = DiaryReader::open(m_path);
    // Read by id through the separate reader after the refused write, which shows that the stored
    // content is whole and unchanged.
    QCOMPARE(reader->summary("s1"), whole);
}

// A file made before the indexes existed (or by a build without them) gets them on open; the
// schema version stays, so either build opens the file. The first screen's reads use them.
void TestLocalDb::theIndexIsAddedToAFileWithoutIt()
{
    m_db->upsertEntry(entry("a", "2026-01-01", "t1"));
    m_db.reset();
    {
        // LocalDb is closed and this connection ends with its block, so the next open meets a
        // finished file without the two indexes.
        SQLite::Database raw(m_path.toStdString(), SQLite::OPEN_READWRITE);
        raw.exec("DROP INDEX entries_timeline; DROP INDEX summaries_timeline");
    }
    m_db = LocalDb::open(m_path);
    SQLite::Database raw(m_path.toStdString());
    QCOMPARE(raw.execAndGet("SELECT count(*) FROM sqlite_master WHERE name IN "
                            "('entries_timeline', 'summaries_timeline')")
                 .getInt(),
             2);
    QCOMPARE(raw.execAndGet("PRAGMA user_version").getInt(), 1);
    QCOMPARE(ids(m_db->firstEntries(10)), QStringList{"a"});
    // Asks SQLite how it would run the query without running it, so the parameter can stay
    // unbound. Without the index the plan would be a scan of the table and a separate sort.
    SQLite::Statement plan(raw, "EXPLAIN QUERY PLAN SELECT id FROM summaries "
                                "WHERE end_date >= ? ORDER BY end_date DESC");
    QVERIFY(plan.executeStep());
    QVERIFY2(plan.getColumn("detail").getString().find("summaries_timeline") != std::string::npos,
             plan.getColumn("detail").getText());
}

// The next start reads back whatever the write-ahead log holds: the diary leaves it empty as it
// closes, though the search's reader of the same file is still open and closes later.
void TestLocalDb::closingEmptiesTheLogWhileAReaderStaysOpen()
{
    const QString text(400, u'字');
    for (int i = 0; i < 50; ++i) {
        Entry e = entry(QStringLiteral("e%1").arg(i), "2026-01-01", "t");
        e.text = text;
        m_db->upsertEntry(e);
    }
    const auto reader = DiaryReader::open(m_path);
    // A real read, so the reader is actively connected to the log and not merely opened when the
    // diary closes.
    QCOMPARE(reader->entry(QStringLiteral("e7")).value().text, text);
    const QFileInfo log(m_path + QStringLiteral("-wal"));
    // Makes sure there is something to empty; without it the size check after closing could pass
    // for no reason.
    QVERIFY(log.exists() && log.size() > 0);
    // SQLite checkpoints and removes the log by itself only when the last connection closes. The
    // reader is still open, so the emptying has to be done by LocalDb as it closes.
    m_db.reset();
    // Uses a new QFileInfo because the object above may have cached the earlier size.
    QCOMPARE(QFileInfo(log.filePath()).size(), 0);
    // The log is empty by now, so this row can come only from the main file: its content was moved
    // there, not dropped.
    QCOMPARE(reader->entry(QStringLiteral("e49")).value().text, text);
}

// The whole table is read on a worker thread while this thread goes on writing: what was
// written meanwhile (new, changed, deleted) is in the lists once the read is installed, and
// reads before then are served from the file.
void TestLocalDb::writesDuringTheBackgroundReadAreKept()
{
    {
        m_db.reset();
        SQLite::Database raw(m_path.toStdString(), SQLite::OPEN_READWRITE);
        // One transaction for all 20000 rows. Otherwise each insert would be a commit of its own
        // and the setup would take far longer.
        SQLite::Transaction tx(raw);
        SQLite::Statement st(raw, "INSERT INTO entries (id, entry_date, text, created_at) "
                                  "VALUES (?, '2025-06-01', '旧的', ?)");
        for (int i = 0; i < 20000; ++i) {
            // Padded to five digits, so row 7 is old00007, the id used further down.
            st.bind(1, QString("old%1").arg(i, 5, 10, QChar('0')).toStdString());
            st.bind(
                2,
                QString("2025-06-01T08:00:00.%1").arg(i % 1000, 3, 10, QChar('0')).toStdString());
            st.exec();
            // A stepped statement has to be reset before new values can be bound to it.
            st.reset();
        }
        tx.commit();
    }
    m_db = LocalDb::open(m_path);
    // Starts the read and goes on without waiting. The writes below happen between this start and
    // the await, when the worker may have read the old version of a row.
    auto loading = m_db->loadEntries();
    QVERIFY(!m_db->entriesLoaded());
    m_db->upsertEntry(entry("new", "2026-01-01", "t1", false, true));
    Entry changed = *m_db->entryById("old00007"); // from the file
    changed.text = "改过";
    changed.dirty = true;
    m_db->upsertEntry(changed);
    m_db->upsertEntry(m_db->entryById("old00009")->copyWith(true, {.deleted = true}));
    // Still not loaded after three writes and two reads by id: neither kind of call may wait for
    // the table or mark it as loaded.
    QVERIFY(!m_db->entriesLoaded());
    velloria::awaitTask(std::move(loading));

    QVERIFY(m_db->entriesLoaded());
    // 20000 old entries plus the new one, less old00009, which was deleted during the read. A
    // result of 20001 would mean the worker's older row had won over the deletion.
    QCOMPARE(m_db->allEntries().size(), 20000);
    QCOMPARE(m_db->allEntries().first().id, "new");
    QCOMPARE(m_db->entryById("old00007")->text, "改过");
    QVERIFY(m_db->entryById("old00009")->deleted);
    QCOMPARE(ids(m_db->dirtyEntries()), (QStringList{"new", "old00007", "old00009"}));

    // A list asked for while the read runs waits for it and is whole too.
    m_db.reset();
    m_db = LocalDb::open(m_path);
    // This time the list is asked for before the task is awaited, so it can't rely on the await to
    // complete it.
    auto again = m_db->loadEntries();
    m_db->upsertEntry(entry("newer", "2026-02-01", "t1", false, true));
    QCOMPARE(m_db->allEntries().size(), 20001);
    // The three dirty entries of the first half, which came back from the file, and the one just
    // written.
    QCOMPARE(ids(m_db->dirtyEntries()).size(), 4);
    velloria::awaitTask(std::move(again));
    // Finishing the task after the list was already complete must neither double rows nor lose the
    // new one.
    QCOMPARE(m_db->allEntries().size(), 20001);
}

void TestLocalDb::newerSchemaIsRefused()
{
    m_db->upsertEntry(entry("a", "2026-01-01", "t"));
    m_db.reset();
    {
        SQLite::Database raw(m_path.toStdString(), SQLite::OPEN_READWRITE);
        // One above the version a new file gets. Refusing is not enough: the checks after it make
        // sure the version isn't set back and the row is still there.
        raw.exec("PRAGMA user_version = 2");
    }
    QVERIFY_THROWS_EXCEPTION(DbError, LocalDb::open(m_path));
    SQLite::Database raw(m_path.toStdString());
    QCOMPARE(raw.execAndGet("PRAGMA user_version").getInt(), 2);
    QCOMPARE(raw.execAndGet("SELECT count(*) FROM entries").getInt(), 1);
}

void TestLocalDb::writesAreCommittedWhenTheCallReturns()
{
    // Another connection sees each write at once: nothing waits in an open transaction.
    SQLite::Database other(m_path.toStdString());
    m_db->upsertEntry(entry("a", "2026-01-01", "t", false, true));
    QCOMPARE(other.execAndGet("SELECT count(*) FROM entries WHERE id='a' AND dirty=1").getInt(), 1);
    m_db->setCursor(7);
    QCOMPARE(other.execAndGet("SELECT cursor FROM meta").getInt(), 7);
}

void TestLocalDb::valuesAreBoundNotSpliced()
{
    // Pasted into a statement, this would close the string literal and drop the table. As a bound
    // value it is just an odd id, which must come back unchanged.
    const QString hostile = "x'); DROP TABLE entries; --";
    Entry e = entry(hostile, "2026-01-01", "t");
    e.text = "'\"\\ 引号 \0 null";
    m_db->upsertEntry(e);
    m_db->setSetting(hostile, hostile);
    QCOMPARE(m_db->entryById(hostile), e);
    QCOMPARE(m_db->setting(hostile), hostile);
    // One entry listed means the table still exists and the id wasn't split into anything else.
    QCOMPARE(m_db->allEntries().size(), 1);
}

void TestLocalDb::badFilesFailClearlyAndStayUntouched_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("message");
    QTest::newRow("random bytes") << test::noise(8192, 7) << "not a database";
    QTest::newRow("text file") << QByteArray("my diary\n") << "not a database";
    QByteArray truncated = test::noise(4096, 9);
    // The SQLite signature is 16 bytes long with its closing NUL, which is why the length is
    // given. The file thus begins like a database and goes wrong only in the fields behind the
    // signature.
    truncated.replace(0, 16, QByteArray("SQLite format 3\0", 16));
    QTest::newRow("damaged header") << truncated << "";
}

void TestLocalDb::badFilesFailClearlyAndStayUntouched()
{
    QFETCH(QByteArray, content);
    QFETCH(QString, message);
    // Closes the valid database that init() made at this path before its file is overwritten.
    m_db.reset();
    {
        // The file is flushed and closed at the end of the block, so open() sees the full content.
        QFile f(m_path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
    }
    try {
        LocalDb::open(m_path);
        // Not a DbError, so the handler below can't mistake this failure for the expected one.
        QFAIL("opening a file that is not a diary database succeeded");
    } catch (const DbError& e) {
        const QString what = QString::fromUtf8(e.what());
        // The path has to be in the message, so whoever reads it knows which file was meant.
        QVERIFY2(what.contains(m_path), qPrintable(what));
        QVERIFY2(what.contains(message), qPrintable(what));
    }
    // Byte for byte the same: a refused file may not be given a schema, a log setting or a new
    // header.
    QCOMPARE(test::fileBytes(m_path), content);
}

void TestLocalDb::readOnlyFileRefusesWritesAndKeepsRows()
{
    test::ReadOnlyDir dir;
    // The database is written in the source directory and read from path() after sealing; the two
    // need not be the same place.
    const QString source = dir.source() + "/diary_local.db";
    {
        auto db = LocalDb::open(source);
        db->upsertEntry(entry("kept", "2026-01-01", "t", false, true));
        db->setCursor(5);
    }
    if (!dir.seal()) QSKIP("no way to make a read-only directory here");
    const QString path = dir.path() + "/diary_local.db";
    const QByteArray before = test::fileBytes(path);

    // In WAL mode SQLite needs to create its shared-memory file beside the database, so in a
    // read-only directory opening fails; elsewhere the file opens and writes fail.
    std::unique_ptr<LocalDb> db;
    // Two outcomes are accepted. Either opening fails with the path in the message, or it succeeds
    // and each write is refused; in both cases the file's bytes must stay the same.
    try {
        db = LocalDb::open(path);
    } catch (const DbError& e) {
        QVERIFY2(QString::fromUtf8(e.what()).contains(path), e.what());
        QCOMPARE(test::fileBytes(path), before);
        return;
    }
    QCOMPARE(ids(db->allEntries()), QStringList{"kept"});
    QVERIFY_THROWS_EXCEPTION(DbError,
                             db->upsertEntry(entry("new", "2026-01-02", "t", false, true)));
    QVERIFY_THROWS_EXCEPTION(DbError, db->setSetting("phone", "1"));
    QVERIFY_THROWS_EXCEPTION(DbError, db->setCursor(6));
    // Besides the file, the object's own reads must be unaffected: a refused write may not leave
    // its value in memory.
    QCOMPARE(db->cursor(), 5);
    QCOMPARE(ids(db->allEntries()), QStringList{"kept"});
    // Closed before the comparison, so anything written while closing would show as well.
    db.reset();
    QCOMPARE(test::fileBytes(path), before);
}

void TestLocalDb::deletedEntriesKeepNoWords_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("deleted here") << "deleted";
    QTest::newRow("a tombstone pulled with its text") << "pulled";
    QTest::newRow("imported deleted") << "imported";
    QTest::newRow("left by an older version") << "older";
    QTest::newRow("brought back by a restored copy") << "restored";
}

// A deleted entry leaves nothing of its words in the file, its write-ahead log or its reads:
// only what the sync needs stays (id, dates, the flags, seq).
void TestLocalDb::deletedEntriesKeepNoWords()
{
    QFETCH(QString, how);
    // Two marks to search for, one ASCII and one Chinese, in all three text columns. Finding
    // either in the raw bytes means that some of the words survived.
    const QString secret = QStringLiteral("秘密的话 glimmerquartz");
    Entry e = entry("gone", "2026-01-01", "2026-01-01T08:00:00.000", false, true);
    e.title = secret;
    e.subtitle = secret;
    e.text = secret + QString(3000, u'长'); // beyond one page: overflow pages too
    e.seq = 7;
    // The copy is marked deleted but still carries title, subtitle and text, so dropping them is
    // left to the store.
    const Entry tomb = e.copyWith(true, {.updatedAt = "2026-01-02T09:00:00.000", .deleted = true});

    // Opens and closes LocalDb just to have the schema created, then inserts past it. Going
    // through upsertEntry() would drop the words, and there would be nothing left to clean up.
    const auto writeRaw = [&](const QString& path) {
        // The row as an older version kept it: deleted, every word still there.
        auto db = LocalDb::open(path);
        db.reset();
        SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
        SQLite::Statement st(raw, "INSERT INTO entries (id, entry_date, title, subtitle, text, "
                                  "created_at, updated_at, deleted, dirty, seq) "
                                  "VALUES (?, ?, ?, ?, ?, ?, ?, 1, 1, 7)");
        st.bind(1, tomb.id.toStdString());
        st.bind(2, tomb.entryDate.toStdString());
        st.bind(3, secret.toStdString());
        st.bind(4, secret.toStdString());
        st.bind(5, tomb.text.toStdString());
        st.bind(6, tomb.createdAt.toStdString());
        st.bind(7, tomb.updatedAt.toStdString());
        st.exec();
    };

    // A live entry beside the deleted one, to show that cleaning up takes nothing else with it.
    m_db->upsertEntry(entry("stays", "2026-01-03", "t", false, true));
    if (how == "deleted") {
        // Lists the entries before the secret one is stored and deleted, so these calls also have
        // to keep an already read list right.
        m_db->allEntries();
        m_db->upsertEntry(e);
        m_db->upsertEntry(tomb);
    } else if (how == "pulled") {
        m_db->allEntries();
        m_db->upsertEntry(e);
        // Not dirty, unlike the local deletion: there is nothing to send back for it.
        m_db->upsertEntry(tomb.copyWith(false));
    } else if (how == "imported") {
        // The words arrive with the deleted record itself; no live version was ever stored here.
        m_db->addRecords({tomb}, {});
    } else if (how == "older") {
        m_db.reset();
        writeRaw(m_path);
        m_db = LocalDb::open(m_path);
        m_db->allEntries();
    } else {
        const QString copy = m_dir.filePath("copy.db");
        QFile::remove(copy);
        // The copy is built as a file of its own and holds only the deleted row.
        writeRaw(copy);
        m_db->replaceWith(copy);
    }
    // Runs in all five cases, before any check. The search of the raw bytes below therefore
    // describes the file after this call, not right after the write.
    m_db->scrubFreedWords();

    const std::optional<Entry> stored = m_db->entryById("gone");
    QVERIFY(stored);
    QVERIFY(stored->deleted);
    QCOMPARE(stored->title, QString());
    QCOMPARE(stored->subtitle, QString());
    QCOMPARE(stored->text, QString());
    QCOMPARE(stored->entryDate, tomb.entryDate);
    QCOMPARE(stored->createdAt, tomb.createdAt);
    QCOMPARE(stored->seq, 7);
    // Skipped for the restored copy, which replaced the whole content and never had this entry.
    if (how != "restored") QCOMPARE(ids(m_db->allEntries()), QStringList{"stays"});

    // The log is searched too, since it can hold earlier versions of pages that the main file no
    // longer has.
    for (const QString& file : {m_path, m_path + "-wal"}) {
        const QByteArray bytes = test::fileBytes(file);
        QVERIFY2(!bytes.contains("glimmerquartz"), qPrintable(file));
        QVERIFY2(!bytes.contains(QStringLiteral("秘密的话").toUtf8()), qPrintable(file));
    }
    // Finding nothing in an empty or unread file would prove nothing, so the main file has to have
    // content.
    QVERIFY(!test::fileBytes(m_path).isEmpty());
}

// Runs on QCoreApplication, so no display is needed. The class is declared in this .cpp, which is
// why its generated meta-object code has to be included after it.
QTEST_GUILESS_MAIN(TestLocalDb)
#include "tst_db.moc"
