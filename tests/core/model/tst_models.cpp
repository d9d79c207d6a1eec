/*
 * Tests the diary's data types on each path they travel: read from the server's JSON, sent back to
 * it, written to and read from database rows, copied with changes, and packed for lists and the
 * timeline. It also covers ids, timestamps and date labels, which depend on Clock or on local
 * time. sampleEntry() supplies the filled-in entry that many tests start from. Clock's pinned time
 * is the one state shared between tests, and cleanup() releases it after each of them.
 */
#include "core/model/clock.h"
#include "core/model/models.h"

#include <algorithm>
#include <optional>

#include <QDateTime>
#include <QRegularExpression>
#include <QTest>

using namespace velloria;

// Lets an Entry be a column of test data, as in listedEntryPacksWhatTheListHolds_data(). The macro
// has to stand outside any namespace.
Q_DECLARE_METATYPE(velloria::Entry)

namespace {

// The texts used in these tests are all well-formed JSON, so a TypeError that a row expects comes
// from fromJson() and not from parsing.
Json parse(const QByteArray& text)
{
    return Json::parse(text.constData(), text.constData() + text.size());
}

// Microseconds since the epoch of a local wall-clock time, whatever the machine's zone.
qint64 localMicros(int y, int mo, int d, int h, int mi, int s, int ms, int us = 0)
{
    // QDateTime stops at milliseconds, so microseconds are added after scaling: ms 120 and us 456
    // give a fraction of 120456 microseconds. Keep us within 0 to 999, or it spills into the
    // milliseconds.
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s, ms)).toMSecsSinceEpoch() * 1000 + us;
}

// The fields set here differ from their defaults, so one that is lost on the way through a row or
// a copy shows up in a comparison.
Entry sampleEntry()
{
    Entry e;
    e.id = "18f3a2b4c5d6e7a1b2c3";
    e.entryDate = "2026-11-10";
    e.title = "秋天";
    e.subtitle = "落叶";
    e.text = "今天去了公园。\n风很大。";
    e.polishStatus = "done";
    e.createdAt = "2026-11-10T08:00:00.123";
    e.updatedAt = "2026-11-10T09:30:00.123456";
    e.deleted = true;
    e.dirty = true;
    // 2^53 + 1, the first whole number a double can't hold; a detour through double would give
    // ...992.
    e.seq = 9007199254740993;
    return e;
}

} // namespace

// Tests of the model types. The slots are declared here and defined below, each _data table just
// before the test that reads it.
class TestModels : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this after every test function and every data row, also after a failure, so a
    // pinned time can't leak into the next one.
    void cleanup() { Clock::pin(std::nullopt); }

    void entryFromJson_data();
    void entryFromJson();
    void summaryFromJson_data();
    void summaryFromJson();
    void syncResultFromJson_data();
    void syncResultFromJson();
    void syncResultKeepsOrder();

    void toServerJsonSendsOnlyThreeKeys();
    void rowRoundTrip();
    void rowBooleansReadNonZeroAsTrue();
    void rowWithMissingOrNullColumnFails_data();
    void rowWithMissingOrNullColumnFails();

    void copyWith();
    void emptyEntry();
    void idsGrowWithTime();

    void localTimestamp_data();
    void localTimestamp();
    void todayStr_data();
    void todayStr();
    void formatDate_data();
    void formatDate();
    void timelineItems();
    void listedEntryPacksWhatTheListHolds_data();
    void listedEntryPacksWhatTheListHolds();
    void listedEntriesShareAndOrder();
};

void TestModels::entryFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<QString>("polishStatus");
    QTest::addColumn<QString>("title");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<qint64>("seq");

    // Holds the two required keys without braces, so that each row can append its own keys before
    // the object is closed.
    const QByteArray base = R"("id":"a1","entry_date":"2026-11-10")";
    auto ok = [&](const char* name, const QByteArray& extra, QString status, QString title,
                  bool deleted, qint64 seq) {
        QTest::newRow(name) << ("{" + base + extra + "}") << false << status << title << deleted
                            << seq;
    };
    // Every row has to fill all the columns; the last four are placeholders that entryFromJson()
    // doesn't read when a failure is expected.
    auto bad = [&](const char* name, const QByteArray& json) {
        QTest::newRow(name) << json << true << QString() << QString() << false << qint64(0);
    };

    ok("full",
       R"(,"title":"T","subtitle":"S","text":"x","polish_status":"done","created_at":"c","updated_at":"u","deleted":true,"seq":7)",
       "done", "T", true, 7);
    // Only id and entry_date are required. The other keys fall back to defaults, and polish_status
    // falls back to "pending", not to an empty text.
    ok("minimal", "", "pending", "", false, 0);
    // For these optional keys null means the same as absent; for id it is an error, as the rows
    // further down show.
    ok("polish_status null", R"(,"polish_status":null)", "pending", "", false, 0);
    ok("deleted null", R"(,"deleted":null)", "pending", "", false, 0);
    // The flag belongs to the local copy: entryFromJson() expects dirty to be false whatever the
    // server sends.
    ok("dirty key ignored", R"(,"dirty":true)", "pending", "", false, 0);
    ok("unknown keys ignored", R"(,"mood":{"x":[1,2]})", "pending", "", false, 0);
    ok("seq beyond double precision", R"(,"seq":9007199254740993)", "pending", "", false,
       9007199254740993);
    ok("seq negative", R"(,"seq":-3)", "pending", "", false, -3);
    ok("seq largest", R"(,"seq":9223372036854775807)", "pending", "", false,
       std::numeric_limits<qint64>::max());

    bad("no id", R"({"entry_date":"2026-11-10"})");
    bad("id null", R"({"id":null,"entry_date":"2026-11-10"})");
    bad("id number", R"({"id":5,"entry_date":"2026-11-10"})");
    bad("no entry_date", R"({"id":"a1"})");
    // Only a JSON boolean will do. Rows are read more loosely, see rowBooleansReadNonZeroAsTrue().
    bad("deleted 1", "{" + base + R"(,"deleted":1})");
    bad("deleted string", "{" + base + R"(,"deleted":"true"})");
    // The value is whole, but the number is written as a floating-point one, and that alone is
    // refused. The same goes for 1e3.
    bad("seq 1.0", "{" + base + R"(,"seq":1.0})");
    bad("seq 1.5", "{" + base + R"(,"seq":1.5})");
    bad("seq 1e3", "{" + base + R"(,"seq":1e3})");
    bad("seq string", "{" + base + R"(,"seq":"5"})");
    // One more than the largest qint64. It must be refused, as a plain conversion to 64 signed
    // bits would turn it negative.
    bad("seq above 64 bits", "{" + base + R"(,"seq":9223372036854775808})");
    bad("text number", "{" + base + R"(,"text":12})");
    bad("title array", "{" + base + R"(,"title":["x"]})");
    bad("not an object", R"(["a1","2026-11-10"])");
    bad("a string", R"("entry")");
}

void TestModels::entryFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, fails);
    if (fails) {
        // Any other exception type fails the test as well.
        QVERIFY_THROWS_EXCEPTION(TypeError, Entry::fromJson(parse(json)));
        return;
    }
    const Entry e = Entry::fromJson(parse(json));
    // Fixed values, not columns: a new row that should succeed has to keep the id and date from
    // the base text.
    QCOMPARE(e.id, "a1");
    QCOMPARE(e.entryDate, "2026-11-10");
    // QTEST compares with the named column of the current row.
    QTEST(e.polishStatus, "polishStatus");
    QTEST(e.title, "title");
    QTEST(e.deleted, "deleted");
    QTEST(e.seq, "seq");
    QCOMPARE(e.dirty, false);
}

void TestModels::summaryFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("fails");
    QTest::addColumn<bool>("stale");

    // All five keys are required; the rows below leave one out or set one to null to show it.
    const QByteArray base =
        R"("id":"s1","period_type":"week","period_key":"2026-W46","start_date":"2026-11-09","end_date":"2026-11-15")";
    QTest::newRow("minimal") << ("{" + base + "}") << false << false;
    QTest::newRow("stale true") << ("{" + base + R"(,"stale":true})") << false << true;
    QTest::newRow("stale null") << ("{" + base + R"(,"stale":null})") << false << false;
    QTest::newRow("stale 1") << ("{" + base + R"(,"stale":1})") << true << false;
    QTest::newRow("content number") << ("{" + base + R"(,"content":3})") << true << false;
    QTest::newRow("seq 2.0") << ("{" + base + R"(,"seq":2.0})") << true << false;
    QTest::newRow("no end_date")
        << QByteArray(
               R"({"id":"s1","period_type":"week","period_key":"k","start_date":"2026-11-09"})")
        << true << false;
    QTest::newRow("period_type null")
        << QByteArray(
               R"({"id":"s1","period_type":null,"period_key":"k","start_date":"a","end_date":"b"})")
        << true << false;
}

void TestModels::summaryFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, fails);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(TypeError, Summary::fromJson(parse(json)));
        return;
    }
    const Summary s = Summary::fromJson(parse(json));
    // As with entries, the rows that succeed must be built on the base text, because these values
    // are fixed.
    QCOMPARE(s.periodKey, "2026-W46");
    QCOMPARE(s.endDate, "2026-11-15");
    QCOMPARE(s.title, QString());
    QTEST(s.stale, "stale");
}

void TestModels::syncResultFromJson_data()
{
    QTest::addColumn<QByteArray>("json");
    QTest::addColumn<bool>("fails");

    QTest::newRow("empty lists") << QByteArray(R"({"entries":[],"summaries":[],"cursor":12})")
                                 << false;
    // The cursor has no default: absent, null and 12.0 are all refused.
    QTest::newRow("no cursor") << QByteArray(R"({"entries":[],"summaries":[]})") << true;
    QTest::newRow("cursor null") << QByteArray(R"({"entries":[],"summaries":[],"cursor":null})")
                                 << true;
    QTest::newRow("cursor 12.0") << QByteArray(R"({"entries":[],"summaries":[],"cursor":12.0})")
                                 << true;
    QTest::newRow("no summaries") << QByteArray(R"({"entries":[],"cursor":1})") << true;
    QTest::newRow("entries not array")
        << QByteArray(R"({"entries":{},"summaries":[],"cursor":1})") << true;
    QTest::newRow("element not object")
        << QByteArray(R"({"entries":[{"id":"a","entry_date":"d"},5],"summaries":[],"cursor":1})")
        << true;
    QTest::newRow("element null") << QByteArray(R"({"entries":[],"summaries":[null],"cursor":1})")
                                  << true;
    // The first entry is good and the second has a number for deleted. The bad one is not skipped;
    // the whole result is refused, so a caller never gets half a list.
    QTest::newRow("one bad entry fails all")
        << QByteArray(
               R"({"entries":[{"id":"a","entry_date":"d"},{"id":"b","entry_date":"d","deleted":0}],"summaries":[],"cursor":1})")
        << true;
}

void TestModels::syncResultFromJson()
{
    QFETCH(QByteArray, json);
    QFETCH(bool, fails);
    if (fails) {
        QVERIFY_THROWS_EXCEPTION(TypeError, SyncResult::fromJson(parse(json)));
        return;
    }
    const SyncResult r = SyncResult::fromJson(parse(json));
    // The one row that succeeds has empty lists and cursor 12. Another such row would need the
    // same, or columns of its own.
    QVERIFY(r.entries.isEmpty());
    QVERIFY(r.summaries.isEmpty());
    QCOMPARE(r.cursor, 12);
}

void TestModels::syncResultKeepsOrder()
{
    // The ids run z, a, so sorting by id would be noticed. The deleted entry must stay in the list
    // with its flag, not be dropped.
    const SyncResult r = SyncResult::fromJson(parse(R"({
        "entries":[{"id":"z","entry_date":"2026-01-01","seq":3},
                   {"id":"a","entry_date":"2026-01-02","deleted":true,"seq":4}],
        "summaries":[{"id":"s2","period_type":"month","period_key":"2026-01",
                      "start_date":"2026-01-01","end_date":"2026-01-31","seq":5}],
        "cursor":5})"));
    QCOMPARE(r.entries.size(), 2);
    QCOMPARE(r.entries[0].id, "z");
    QCOMPARE(r.entries[1].id, "a");
    QVERIFY(r.entries[1].deleted);
    QCOMPARE(r.summaries.size(), 1);
    QCOMPARE(r.summaries[0].periodType, "month");
    QCOMPARE(r.cursor, 5);
}

void TestModels::toServerJsonSendsOnlyThreeKeys()
{
    const Entry e = sampleEntry();
    const std::string body = e.toServerJson().dump();
    QCOMPARE(
        QString::fromStdString(body),
        QString(
            R"({"entry_date":"2026-11-10","text":"今天去了公园。\n风很大。","updated_at":"2026-11-10T09:30:00.123456"})")
            .replace("\n", "\\n"));
}

void TestModels::rowRoundTrip()
{
    const Entry e = sampleEntry();
    const Row row = e.toRow();
    // Names and order must both match, since the lists are compared as a whole.
    QCOMPARE(row.columns(), Entry::columns());
    // Booleans are stored as the integers 0 and 1.
    QCOMPARE(row.value(QLatin1StringView("deleted")), QVariant(qint64(1)));
    QCOMPARE(row.value(QLatin1StringView("seq")), QVariant(qint64(9007199254740993)));
    QCOMPARE(Entry::fromRow(row), e);
    // The sample has both flags set, so this second trip covers the false values.
    QCOMPARE(Entry::fromRow(e.copyWith(false, {.deleted = false}).toRow()),
             e.copyWith(false, {.deleted = false}));

    Summary s;
    s.id = "s1";
    s.periodType = "year";
    s.periodKey = "2026";
    s.startDate = "2026-01-01";
    s.endDate = "2026-12-31";
    s.title = "一年";
    s.content = "## 春\n很好";
    s.stale = true;
    s.generatedAt = "2027-01-01T00:00:00.000";
    s.updatedAt = "2027-01-02T00:00:00.000";
    s.seq = 88;
    QCOMPARE(s.toRow().columns(), Summary::columns());
    // A summary has no dirty flag, so its row must not have such a column either.
    QVERIFY(!s.toRow().columns().contains("dirty"));
    QCOMPARE(Summary::fromRow(s.toRow()), s);
}

void TestModels::rowBooleansReadNonZeroAsTrue()
{
    // Both flags start out false, so a true read back can only come from the 2 set below.
    Row row = sampleEntry().copyWith(false, {.deleted = false}).toRow();
    row.set("deleted", qint64(2));
    row.set("dirty", qint64(2));
    const Entry e = Entry::fromRow(row);
    QVERIFY(e.deleted);
    QVERIFY(e.dirty);
}

// Unlike the JSON reader, the row reader has no defaults: a NULL, a value of the wrong type or an
// absent column is an error. Text "1" is not taken for a flag, nor the integer 5 for an id.
void TestModels::rowWithMissingOrNullColumnFails_data()
{
    QTest::addColumn<QString>("column");
    QTest::addColumn<QVariant>("value");
    QTest::newRow("text NULL") << "title" << QVariant();
    QTest::newRow("seq NULL") << "seq" << QVariant();
    QTest::newRow("dirty as text") << "dirty" << QVariant(QString("1"));
    QTest::newRow("id as integer") << "id" << QVariant(qint64(5));
}

void TestModels::rowWithMissingOrNullColumnFails()
{
    QFETCH(QString, column);
    QFETCH(QVariant, value);
    Row row = sampleEntry().toRow();
    // First the column is there with a bad value; after that it is taken out altogether.
    row.set(column, value);
    QVERIFY_THROWS_EXCEPTION(TypeError, Entry::fromRow(row));

    QStringList columns = Entry::columns();
    QVariantList values = sampleEntry().toRow().values();
    // Names and values are matched by position, so the same index has to go from both lists.
    const qsizetype i = columns.indexOf(column);
    columns.removeAt(i);
    values.removeAt(i);
    QVERIFY_THROWS_EXCEPTION(TypeError, Entry::fromRow(Row(columns, values)));
}

void TestModels::copyWith()
{
    const Entry e = sampleEntry();
    // The first argument always sets dirty. Fields not named in the second keep their values, so
    // deleted stays true here.
    const Entry accepted = e.copyWith(false);
    QCOMPARE(accepted.dirty, false);
    QCOMPARE(accepted.copyWith(true), e); // only the flag moved; deleted stays true

    // Naming deleted = false is a change, different from leaving it out. Designated initialisers
    // have to follow the order in which the fields are declared.
    const Entry saved = e.copyWith(
        true, {.text = "新的", .polishStatus = "pending", .updatedAt = "now", .deleted = false});
    QCOMPARE(saved.text, "新的");
    QCOMPARE(saved.polishStatus, "pending");
    QCOMPARE(saved.updatedAt, "now");
    QCOMPARE(saved.deleted, false);
    QCOMPARE(saved.title, e.title);
    QCOMPARE(saved.subtitle, e.subtitle);
    QCOMPARE(saved.createdAt, e.createdAt);
    QCOMPARE(saved.seq, e.seq);
    QCOMPARE(saved.id, e.id);
}

void TestModels::emptyEntry()
{
    // Pinned to a known microsecond, so that both the id and createdAt can be worked out exactly.
    const qint64 now = localMicros(2026, 11, 10, 21, 7, 33, 120, 456);
    Clock::pin(now);
    const Entry e = Entry::empty("2026-11-10");
    // 13 hex digits of time, then at least one more digit that tells apart ids made in the same
    // microsecond.
    QVERIFY2(QRegularExpression("^[0-9a-f]{14,21}$").match(e.id).hasMatch(), qPrintable(e.id));
    // A count of microseconds since 1970 takes exactly 13 hex digits from 1979 until 2112, so this
    // prefix keeps its width and sorts as text by time.
    QCOMPARE(e.id.left(13), QString::number(now, 16));
    QCOMPARE(e.entryDate, "2026-11-10");
    QCOMPARE(e.polishStatus, "pending");
    QCOMPARE(e.createdAt, "2026-11-10T21:07:33.120456");
    QVERIFY(e.title.isEmpty() && e.subtitle.isEmpty() && e.text.isEmpty() && e.updatedAt.isEmpty());
    QVERIFY(!e.deleted && !e.dirty);
    QCOMPARE(e.seq, 0);
}

void TestModels::idsGrowWithTime()
{
    // Runs on the real clock: with a pinned one the time prefix would never move.
    Clock::pin(std::nullopt);
    QSet<QString> ids;
    QString previous;
    for (int i = 0; i < 200; ++i) {
        const QString id = Entry::empty("2026-01-01").id;
        QVERIFY(!ids.contains(id));
        ids.insert(id);
        // Equal prefixes are allowed, since several ids may be made within one microsecond; the
        // check above still wants the whole ids to differ.
        QVERIFY(id.left(13) >= previous);
        previous = id.left(13);
    }
}

void TestModels::localTimestamp_data()
{
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("expected");
    // Three digits of fraction when the microseconds are zero, six otherwise: 120 ms with 456 us
    // gives .120456.
    QTest::newRow("milliseconds only")
        << localMicros(2024, 5, 1, 21, 7, 33, 120) << "2024-05-01T21:07:33.120";
    QTest::newRow("with microseconds")
        << localMicros(2024, 5, 1, 21, 7, 33, 120, 456) << "2024-05-01T21:07:33.120456";
    // Both parts are padded: 0 ms and 7 us give 000 and 007.
    QTest::newRow("microseconds below ten")
        << localMicros(2024, 5, 1, 21, 7, 33, 0, 7) << "2024-05-01T21:07:33.000007";
    QTest::newRow("zero millis") << localMicros(2025, 12, 31, 23, 59, 59, 0)
                                 << "2025-12-31T23:59:59.000";
}

void TestModels::localTimestamp()
{
    QFETCH(qint64, micros);
    QFETCH(QString, expected);
    // Qualified because the test slot of the same name hides the function inside the class.
    QCOMPARE(velloria::localTimestamp(micros), expected);
    // Checks the table itself: 19 characters up to the seconds, a point, then 3 or 6 digits.
    QVERIFY(expected.size() == 23 || expected.size() == 26);
}

void TestModels::todayStr_data()
{
    QTest::addColumn<qint64>("micros");
    QTest::addColumn<QString>("expected");
    QTest::newRow("5 March 2025") << localMicros(2025, 3, 5, 12, 0, 0, 0) << "2025-03-05";
    // One microsecond before the new year: the time must be cut, not rounded up into the next day.
    QTest::newRow("just before midnight")
        << localMicros(2024, 12, 31, 23, 59, 59, 999, 999) << "2024-12-31";
    QTest::newRow("midnight") << localMicros(2025, 1, 1, 0, 0, 0, 0) << "2025-01-01";
}

void TestModels::todayStr()
{
    QFETCH(qint64, micros);
    // todayStr() takes no argument and reads the time from Clock, so each row pins its own.
    Clock::pin(micros);
    QTEST(velloria::todayStr(), "expected");
}

void TestModels::formatDate_data()
{
    QTest::addColumn<QString>("date");
    QTest::addColumn<QString>("label");
    QTest::newRow("Tuesday") << "2026-11-10"
                             << "11月10日 周二";
    QTest::newRow("Saturday, no leading zeros") << "2026-03-07"
                                                << "3月7日 周六";
    QTest::newRow("Wednesday") << "2025-03-05"
                               << "3月5日 周三";
    QTest::newRow("Sunday") << "2024-12-29"
                            << "12月29日 周日";
    QTest::newRow("Monday") << "2024-12-30"
                            << "12月30日 周一";
    // Only the date part decides the label; the time after it is ignored.
    QTest::newRow("with a time") << "2024-12-29T10:00:00"
                                 << "12月29日 周日";
    QTest::newRow("not a date") << "yesterday"
                                << "";
    // Shaped like a date but not one, so it is treated like "yesterday" and not moved on into
    // March.
    QTest::newRow("impossible day") << "2025-02-30"
                                    << "";
}

void TestModels::formatDate()
{
    QFETCH(QString, date);
    QTEST(velloria::formatDate(date), "label");
}

void TestModels::timelineItems()
{
    const Entry e = sampleEntry();
    // An entry is placed by its entry date and stamped with its creation time; a summary, further
    // down, by its end date and the time it was generated.
    const TimelineItem a = TimelineItem::of(e);
    QCOMPARE(a.date, e.entryDate);
    QCOMPARE(a.stamp, e.createdAt);
    // Exactly one of entry() and summary() is set, and the other must test as false.
    QVERIFY(a.entry() && !a.summary());
    QCOMPARE(*a.entry(), e);

    Summary s;
    s.endDate = "2026-11-15";
    s.generatedAt = "2026-11-16T00:00:00.000";
    const TimelineItem b = TimelineItem::of(s);
    QCOMPARE(b.date, s.endDate);
    QCOMPARE(b.stamp, s.generatedAt);
    QVERIFY(b.summary() && !b.entry());
    QCOMPARE(*b.summary(), s);

    // Items of a list share it and stay valid after the list is replaced.
    QList<Entry> list{e, e.copyWith(false, {.text = "二"})};
    const TimelineItem second = TimelineItem::at(list, 1);
    // If the item merely pointed into the list, its entry would be gone after this line.
    list = {};
    QCOMPARE(second.entry()->text, "二");
}

// A packed entry gives back exactly what Entry::listed() holds, whatever its texts are.
void TestModels::listedEntryPacksWhatTheListHolds_data()
{
    QTest::addColumn<Entry>("entry");
    const Entry sample = sampleEntry();
    QTest::newRow("every field") << sample;
    Entry empty;
    QTest::newRow("empty texts") << empty;
    Entry same = sample;
    // Equal timestamps and both flags cleared, the opposite of the sample in each respect.
    same.updatedAt = same.createdAt;
    same.deleted = same.dirty = false;
    QTest::newRow("updated when created") << same;
    Entry long_ = sample;
    // Begins with white space and is far longer than the others, so it shows that packing treats
    // the text just as listed() does.
    long_.text = "  \n\t" + QString(200, u'长') + "尾";
    long_.title = QString(70000, u'题'); // past what 16 bits would count
    QTest::newRow("a long text is cut, a long title kept") << long_;
    Entry pairs = sample;
    // 63 characters, then an emoji of two UTF-16 units: a cut after 64 units would fall between
    // its halves.
    pairs.text = QString(63, u'字') + "😀😀" + QString(10, u'字');
    QTest::newRow("cut between surrogates") << pairs;
}

void TestModels::listedEntryPacksWhatTheListHolds()
{
    QFETCH(Entry, entry);
    const ListedEntry packed(entry);
    // The packed form is measured against listed(), not against the full entry, whose text may be
    // longer.
    const Entry listed = entry.listed();
    QCOMPARE(packed.entry(), listed);
    // Each getter is checked apart from entry(), because it can be called without unpacking the
    // whole entry.
    QCOMPARE(packed.id(), listed.id);
    QCOMPARE(packed.entryDate(), listed.entryDate);
    QCOMPARE(packed.title(), listed.title);
    QCOMPARE(packed.subtitle(), listed.subtitle);
    QCOMPARE(packed.text(), listed.text);
    QCOMPARE(packed.polishStatus(), listed.polishStatus);
    QCOMPARE(packed.createdAt(), listed.createdAt);
    QCOMPARE(packed.updatedAt(), listed.updatedAt);
    QCOMPARE(packed.deleted(), listed.deleted);
    QCOMPARE(packed.dirty(), listed.dirty);
    QCOMPARE(packed.seq(), listed.seq);
    QCOMPARE(packed.textCut(), listed.textCut);
    // Packing what was unpacked must change nothing, so textCut has to survive even though the
    // text is short by then.
    QCOMPARE(ListedEntry(packed.entry()), packed);
    const TimelineItem item = TimelineItem::of(packed);
    QCOMPARE(item.date, listed.entryDate);
    QCOMPARE(item.stamp, listed.createdAt);
    QVERIFY(item.entry() && !item.summary());
    QCOMPARE(*item.entry(), listed);
}

void TestModels::listedEntriesShareAndOrder()
{
    Entry a = sampleEntry();
    Entry b = a;
    b.id = "b";
    b.createdAt = "2026-11-10T07:00:00.000";
    Entry c = a;
    c.id = "c";
    c.entryDate = "2026-11-11";
    // Given as a, b, c. The later entry date comes first and, within a day, the later creation
    // time: c (11 November), then a (08:00), then b (07:00).
    QList<ListedEntry> rows{ListedEntry(a), ListedEntry(b), ListedEntry(c)};
    std::sort(rows.begin(), rows.end(),
              [](const ListedEntry& x, const ListedEntry& y) { return listedBefore(x, y); });
    const ListedEntries list(rows);
    const QList<Entry> expected{c.listed(), a.listed(), b.listed()};
    // Converting to a QList unpacks every entry; the line below compares without that step.
    QCOMPARE(QList<Entry>(list), expected);
    QVERIFY(list == expected);
    QCOMPARE(list.size(), 3);
    QCOMPARE(list[1], a.listed());
    // Index 3 is one past the end and gives a default entry, where list[3] would be out of range.
    QCOMPARE(list.value(3), Entry());

    // A part of the list shares its packed entries and outlives the list it came from.
    std::optional<ListedEntries> whole(std::in_place, rows);
    const ListedEntries tail = whole->mid(1);
    // With the rows and the whole list gone, the tail alone keeps its two packed entries alive.
    rows = {};
    whole.reset();
    QCOMPARE(QList<Entry>(tail), expected.mid(1));
}

// The models need no window system, so the tests run under a plain core application.
QTEST_GUILESS_MAIN(TestModels)
#include "tst_models.moc"
