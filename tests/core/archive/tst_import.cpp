#include "core/archive/import.h"
#include "core/store/store.h"

#include "support/stand_in.h"
#include "support/store_probe.h"
#include "support/temp_files.h"

#include <zip.h>

#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <cstring>
#include <ctime>

using namespace velloria;
using namespace velloria::test;

namespace {

Entry entry(const QString& id, const QString& date, const QString& text)
{
    Entry e;
    e.id = id;
    e.entryDate = date;
    e.createdAt = date + "T08:00:00.000";
    e.updatedAt = e.createdAt;
    e.text = text;
    return e;
}

// A Day One export of `entries` (each a JSON object's text).
QByteArray dayOne(const QStringList& entries)
{
    return ("{\"metadata\":{\"version\":\"1.0\"},\"entries\":[" + entries.join(',') + "]}")
        .toUtf8();
}

// A zip archive of `files` (name, bytes), deflated.
QByteArray zipOf(const QString& path, const QList<std::pair<QString, QByteArray>>& files)
{
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    if (!archive) return {};
    for (const auto& [name, bytes] : files) {
        // libzip reads the buffer at zip_close: each stays alive until then.
        auto* copy = static_cast<char*>(std::malloc(size_t(bytes.size())));
        std::memcpy(copy, bytes.constData(), size_t(bytes.size()));
        zip_source_t* source = zip_source_buffer(archive, copy, zip_uint64_t(bytes.size()), 1);
        zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
    }
    zip_close(archive);
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A zip member made as libzip reads it: `head`, `count` copies of `fill`, then `tail`. Nothing
// of its size is ever held.
struct Generated {
    QByteArray head;
    QByteArray fill;
    qint64 count = 0;
    QByteArray tail;
    qint64 at = 0;
    zip_error_t error{};

    qint64 size() const { return head.size() + fill.size() * count + tail.size(); }
    // Up to `len` bytes from where reading is.
    qint64 read(char* to, qint64 len)
    {
        qint64 given = 0;
        while (given < len && at < size()) {
            const qint64 fillEnd = head.size() + fill.size() * count;
            const char* from;
            qint64 left;
            if (at < head.size()) {
                from = head.constData() + at;
                left = head.size() - at;
            } else if (at < fillEnd) {
                const qint64 in = (at - head.size()) % fill.size();
                from = fill.constData() + in;
                left = fill.size() - in;
            } else {
                from = tail.constData() + (at - fillEnd);
                left = tail.size() - (at - fillEnd);
            }
            const qint64 n = std::min(left, len - given);
            std::memcpy(to + given, from, size_t(n));
            given += n;
            at += n;
        }
        return given;
    }
};

zip_int64_t generate(void* state, void* data, zip_uint64_t len, zip_source_cmd_t cmd)
{
    auto* member = static_cast<Generated*>(state);
    switch (cmd) {
    case ZIP_SOURCE_OPEN:
        member->at = 0;
        return 0;
    case ZIP_SOURCE_READ:
        return member->read(static_cast<char*>(data), qint64(len));
    case ZIP_SOURCE_CLOSE:
        return 0;
    case ZIP_SOURCE_STAT: {
        auto* stat = static_cast<zip_stat_t*>(data);
        zip_stat_init(stat);
        stat->size = zip_uint64_t(member->size());
        stat->valid |= ZIP_STAT_SIZE;
        return sizeof(zip_stat_t);
    }
    case ZIP_SOURCE_ERROR:
        return zip_error_to_data(&member->error, data, len);
    case ZIP_SOURCE_FREE:
        delete member;
        return 0;
    case ZIP_SOURCE_SUPPORTS:
        return zip_source_make_command_bitmap(ZIP_SOURCE_OPEN, ZIP_SOURCE_READ, ZIP_SOURCE_CLOSE,
                                              ZIP_SOURCE_STAT, ZIP_SOURCE_ERROR, ZIP_SOURCE_FREE,
                                              -1);
    default:
        return -1;
    }
}

// A zip archive at `path` of generated members, deflated.
void zipGenerated(const QString& path, const QList<std::pair<QString, Generated>>& members)
{
    int error = 0;
    zip_t* archive =
        zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &error);
    for (const auto& [name, member] : members) {
        zip_source_t* source = zip_source_function(archive, generate, new Generated(member));
        const zip_int64_t at =
            zip_file_add(archive, name.toUtf8().constData(), source, ZIP_FL_ENC_UTF_8);
        zip_set_file_compression(archive, zip_uint64_t(at), ZIP_CM_DEFLATE, 1);
    }
    zip_close(archive);
}

// The archive at `path` made to claim that each member inflates to `claimed` bytes, in its
// local headers and its central directory.
void claimSize(const QString& path, quint32 claimed)
{
    QFile file(path);
    file.open(QIODevice::ReadWrite);
    QByteArray bytes = file.readAll();
    const auto put = [&](qsizetype at) {
        for (int i = 0; i < 4; ++i)
            bytes[at + i] = char((claimed >> (8 * i)) & 0xFF);
    };
    for (qsizetype at = bytes.indexOf("PK\x03\x04"); at >= 0;
         at = bytes.indexOf("PK\x03\x04", at + 4))
        put(at + 22);
    for (qsizetype at = bytes.indexOf("PK\x01\x02"); at >= 0;
         at = bytes.indexOf("PK\x01\x02", at + 4))
        put(at + 24);
    file.seek(0);
    file.write(bytes);
}

const QString kFirst = QStringLiteral(
    "{\"uuid\":\"A1B2C3D4E5F60718293A4B5C6D7E8F90\",\"creationDate\":\"2026-03-01T17:30:00Z\","
    "    \"modifiedDate\":\"2026-03-02T01:00:00.250Z\",\"timeZone\":\"Asia/Shanghai\","
    "    \"text\":\"![](dayone-moment://ABCDEF)\\n\\n夜里写的。\\n\\n![](dayone-moment://0123)\","
    "    \"photos\":[{\"identifier\":\"ABCDEF\"},{\"identifier\":\"0123\"}]}");
const QString kSecond = QStringLiteral(
    "{\"uuid\":\"11112222333344445555666677778888\",\"creationDate\":\"2026-03-05T02:00:00Z\","
    "    \"text\":\"第二篇 **加粗**\"}");
const QString kPhotoOnly = QStringLiteral(
    "{\"uuid\":\"99990000999900009999000099990000\",\"creationDate\":\"2026-03-06T02:00:00Z\","
    "    \"text\":\"![](dayone-moment://FF)\",\"photos\":[{\"identifier\":\"FF\"}]}");

} // namespace

class TestImport : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;

    QString write(const QString& name, const QByteArray& bytes)
    {
        QFile file(m_dir.filePath(name));
        file.open(QIODevice::WriteOnly);
        file.write(bytes);
        return file.fileName();
    }

private slots:
    void initTestCase()
    {
        qputenv("TZ", "Asia/Shanghai"); // UTC+8: a late UTC evening is the next local day
        tzset();
    }

    // Day One's JSON and its zip: local dates, photos counted and taken out of the text, an
    // entry of nothing but photos left out.
    void dayOneIsReadInLocalTime()
    {
        const QByteArray json = dayOne({kFirst, kSecond, kPhotoOnly});
        const QString bare = write("Journal.json", json);
        const QString zipped = m_dir.filePath("export.zip");
        zipOf(zipped, {{"Journal.json", json}, {"photos/ABCDEF.jpeg", QByteArray(2048, 'p')}});
        for (const QString& path : {bare, zipped}) {
            const ImportFile file = readImportFile(path);
            QCOMPARE(file.photosSkipped, 3);
            QCOMPARE(file.summaries.size(), 0);
            QCOMPARE(file.entries.size(), 2);
            const Entry& e = file.entries.at(0);
            QCOMPARE(e.id, "a1b2c3d4e5f60718293a4b5c6d7e8f90");
            QCOMPARE(e.entryDate, "2026-03-02");
            QCOMPARE(e.createdAt, "2026-03-02T01:30:00.000");
            QCOMPARE(e.updatedAt, "2026-03-02T09:00:00.250");
            QCOMPARE(e.text, "夜里写的。");
            QCOMPARE(e.polishStatus, "pending");
            QCOMPARE(file.entries.at(1).text, "第二篇 **加粗**");
            QCOMPARE(file.entries.at(1).updatedAt, file.entries.at(1).createdAt);
        }
    }

    // Whatever the file holds, a clear message: nothing is half read.
    void hostileFilesFailClearly_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        const auto entryWith = [](const QString& field, const QString& value) {
            return QString(R"({"uuid":"AA","creationDate":"2026-01-01T00:00:00Z","text":"好")")
                       .replace(field, value) +
                   "}";
        };
        QTest::newRow("truncated")
            << write("t.json", dayOne({kFirst}).chopped(9)) << "导入失败：文件不完整或不是 JSON";
        QTest::newRow("not a diary")
            << write("n.json", R"({"hello":[1,2]})") << "导入失败：这不是可以导入的日记文件";
        QTest::newRow("entries not a list")
            << write("l.json", R"({"entries":{"a":1}})") << "导入失败：这不是可以导入的日记文件";
        QTest::newRow("id with a path")
            << write("p.json", dayOne({kFirst, entryWith("\"AA\"", "\"../etc/passwd\"")}))
            << "导入失败：第 2 篇：uuid 只能由字母、数字、- 和 _ 组成，最多 128 个";
        QTest::newRow("date that is no date")
            << write("d.json", dayOne({entryWith("2026-01-01T00:00:00Z", "yesterday")}))
            << "导入失败：第 1 篇：creationDate 不是有效的时间";
        QTest::newRow("text of the wrong type")
            << write("w.json", dayOne({entryWith("\"好\"", "[1]")}))
            << "导入失败：第 1 篇：text 应为文本";
        QTest::newRow("text with NUL") << write("z.json", dayOne({entryWith("好", "a\\u0000b")}))
                                       << "导入失败：第 1 篇：text 含有空字符";
        QTest::newRow("a 10 MB line")
            << write("m.json", dayOne({entryWith("好", QString(10'000'000, 'x'))}))
            << "导入失败：第 1 篇：text 超过 100 万字";
        QTest::newRow("a 1.5 MB line")
            << write("m2.json", dayOne({entryWith("好", QString(1'500'000, 'x'))}))
            << "导入失败：第 1 篇：text 超过 100 万字";
        QTest::newRow("no uuid") << write("u.json", dayOne({entryWith("\"uuid\"", "\"id\"")}))
                                 << "导入失败：第 1 篇：缺少 uuid";
        QTest::newRow("no creation date")
            << write("c.json", dayOne({kFirst, kSecond, entryWith("creationDate", "created")}))
            << "导入失败：第 3 篇：缺少 creationDate";
        QTest::newRow("a creation date that is a number")
            << write("n2.json", dayOne({entryWith("\"2026-01-01T00:00:00Z\"", "20260101")}))
            << "导入失败：第 1 篇：creationDate 应为文本";
        QTest::newRow("an entry that is a number")
            << write("e.json", dayOne({kFirst, "42"})) << "导入失败：第 2 篇：不是 JSON 对象";
        {
            // 200 MB, as a file of that size is: read no further than its size.
            QFile huge(m_dir.filePath("huge.json"));
            huge.open(QIODevice::WriteOnly);
            huge.write("{\"entries\":[");
            huge.resize(200'000'000);
            QTest::newRow("200 MB")
                << huge.fileName() << "导入失败：文件太大（超过 160 MB），不像是日记导出";
        }
        QTest::newRow("a zip with no JSON")
            << (zipOf(m_dir.filePath("empty.zip"), {{"photos/a.jpeg", "x"}}),
                m_dir.filePath("empty.zip"))
            << "导入失败：压缩包里没有日记 JSON 文件";
        QTest::newRow("a zip cut short")
            << write("cut.zip", zipOf(m_dir.filePath("whole.zip"),
                                      {{"Journal.json", dayOne({kFirst, kSecond})}})
                                    .chopped(30))
            << "导入失败：压缩包已损坏，无法读取";
        // The second journal of an archive fails: named with its file.
        QTest::newRow("a zip's second journal")
            << (zipOf(m_dir.filePath("two.zip"),
                      {{"Journal.json", dayOne({kFirst})},
                       {"Travel.json", dayOne({kSecond, entryWith("\"好\"", "false")})}}),
                m_dir.filePath("two.zip"))
            << "导入失败：Travel.json 第 2 篇：text 应为文本";
        // A small archive that inflates past the limit.
        QTest::newRow("a zip bomb")
            << (zipOf(m_dir.filePath("bomb.zip"), {{"Journal.json", QByteArray(170'000'000, ' ')}}),
                m_dir.filePath("bomb.zip"))
            << "导入失败：文件太大（超过 160 MB），不像是日记导出";
        QTest::newRow("no file") << m_dir.filePath("missing.json") << "导入失败：无法打开文件";
    }
    void hostileFilesFailClearly()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        try {
            readImportFile(path);
            QFAIL("read a file it should refuse");
        } catch (const ImportError& e) {
            QCOMPARE(e.message, message);
        }
    }

    // An archive that inflates far past what it packs is refused before it is inflated, and one
    // that lies about its sizes is stopped once it has inflated the limit: either way with a
    // clear message and little memory, whatever the file.
    void bombsAreRefusedWithASmallPeak_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("message");
        {
            // Eight journals of 148 MB of blanks each: 1.2 GB from a file of about 1 MB.
            QList<std::pair<QString, Generated>> members;
            for (int i = 0; i < 8; ++i)
                members.append(
                    {QString("Journal%1.json").arg(i),
                     Generated{R"({"entries":[)", QByteArray(1 << 20, ' '), 148, "]}", 0, {}}});
            zipGenerated(m_dir.filePath("blanks.zip"), members);
            QTest::newRow("eight members of 148 MB of blanks")
                << m_dir.filePath("blanks.zip")
                << "导入失败：文件太大（超过 160 MB），不像是日记导出";
        }
        {
            // One journal that claims 1,000 bytes and inflates to 200 MB: a list of numbers
            // under a key import skips, padded so that no stretch is long.
            zipGenerated(m_dir.filePath("liar.zip"),
                         {{"Journal.json", Generated{R"({"entries":[],"pad":[)",
                                                     QByteArray(999'999, ' ') + "0,",
                                                     200,
                                                     "0]}",
                                                     0,
                                                     {}}}});
            claimSize(m_dir.filePath("liar.zip"), 1000);
            QTest::newRow("a member that lies about its size")
                << m_dir.filePath("liar.zip")
                << "导入失败：文件太大（超过 160 MB），不像是日记导出";
        }
        {
            // Packed a thousand to one: refused before inflating, though it is small.
            zipGenerated(
                m_dir.filePath("dense.zip"),
                {{"Journal.json",
                  Generated{R"({"entries":[)", QByteArray(1 << 20, ' '), 20, "]}", 0, {}}}});
            QTest::newRow("20 MB packed a thousand to one")
                << m_dir.filePath("dense.zip")
                << "导入失败：压缩包里的文件解压后会大得异常（超过压缩后的 100 "
                   "倍），不像是日记导出";
        }
        {
            // A plain file of 150 MB of one string: refused at the first long stretch.
            QFile file(m_dir.filePath("one-string.json"));
            file.open(QIODevice::WriteOnly);
            file.write(
                R"({"entries":[{"uuid":"AA","creationDate":"2026-01-01T00:00:00Z","text":")");
            const QByteArray block(1 << 20, 'x');
            for (int i = 0; i < 150; ++i)
                file.write(block);
            file.write(R"("}]})");
            QTest::newRow("150 MB of one text")
                << file.fileName() << "导入失败：第 1 篇：text 超过 100 万字";
        }
        {
            // Small on disk, large in memory: 600,000 of the smallest entries, each a record
            // of some hundred bytes once read.
            QFile file(m_dir.filePath("tiny.json"));
            file.open(QIODevice::WriteOnly);
            file.write(R"({"format":"velloria-diary","version":1,"entries":[)");
            for (int i = 0; i < 600'000; ++i)
                file.write(QByteArray(i ? "," : "") + R"({"id":"t)" + QByteArray::number(i) +
                           R"(","entry_date":"2026-01-01"})");
            file.write("]}");
            QTest::newRow("600,000 of the smallest entries")
                << file.fileName()
                << "导入失败：文件里的记录太多（读出后超过 160 MB），不像是日记导出";
        }
    }
    void bombsAreRefusedWithASmallPeak()
    {
        QFETCH(QString, path);
        QFETCH(QString, message);
        QString said;
        const qint64 peak = peakMemoryDuring([&] {
            try {
                readImportFile(path);
            } catch (const ImportError& e) {
                said = e.message;
            }
        });
        QCOMPARE(said, message);
        if (peak < 0) QSKIP("the kernel keeps no resettable peak of memory here");
        qInfo("peak resident memory while reading: %lld MB", peak / 1'000'000);
        QVERIFY2(peak < 300'000'000, qPrintable(QString::number(peak)));
    }

    // Every entry an import adds has an id of the app's own form, the only kind the server
    // takes: an id of that form that the diary does not hold is kept, any other is made anew.
    // What was imported is known again by its date and text: a second import adds nothing.
    void importedEntriesTakeTheAppsIds()
    {
        StandIn server;
        auto store = signedInStore(server, m_dir.filePath("ids.db"));
        const Entry mine = await(store->saveEntry(Entry::empty("2026-04-01"), false, "我写的"));
        QVERIFY(spinUntil([&] { return StoreProbe::db(*store)->dirtyEntries().isEmpty(); }));
        const QString free = "18c2d5e6f7a8b9c0d1";
        const QString velloria =
            write("ids.json", diaryToJson({entry("imp0000000500", "2026-04-02", "旧应用的编号"),
                                           entry(mine.id, "2026-04-03", "同一个编号，另一段"),
                                           entry(free, "2026-04-04", "本应用的编号"),
                                           entry("18C2D5E6F7A8B9C0D2", "2026-04-05", "大写的编号")},
                                          {}));
        const QString zipped = m_dir.filePath("ids.zip");
        zipOf(zipped, {{"Journal.json", dayOne({kFirst, kSecond})}});
        QCOMPARE(await(store->importFile(velloria)).entries, 4);
        QCOMPARE(await(store->importFile(zipped)).entries, 2);

        const QRegularExpression appId("^[0-9a-f]{14,21}$");
        const QList<Entry> all = StoreProbe::db(*store)->allEntries();
        QCOMPARE(all.size(), 7);
        for (const Entry& e : all)
            QVERIFY2(appId.match(e.id).hasMatch(), qPrintable(e.id));
        QCOMPARE(StoreProbe::db(*store)->entryById(free)->text, "本应用的编号");
        QCOMPARE(StoreProbe::db(*store)->entryById(mine.id)->text, "我写的");

        // The server received them under those ids.
        QVERIFY(spinUntil([&] { return StoreProbe::db(*store)->dirtyEntries().isEmpty(); }));
        const QStringList puts = server.requests().filter("PUT /api/entries/");
        QVERIFY(puts.size() >= 7);
        for (const QString& put : puts)
            QVERIFY2(appId.match(put.section('/', 3)).hasMatch(), qPrintable(put));

        QCOMPARE(await(store->importFile(velloria)).entries, 0);
        QCOMPARE(await(store->importFile(zipped)).entries, 0);
        QCOMPARE(StoreProbe::db(*store)->allEntries().size(), 7);
    }

    // What an import adds beside what the diary holds: never over it, never twice.
    void importNeverReplaces()
    {
        Entry gone = entry("gone", "2026-01-03", "删掉了");
        gone.deleted = true;
        const QList<Entry> held = {entry("same", "2026-01-01", "一样"),
                                   entry("edited", "2026-01-01", "这里改过"), gone,
                                   entry("other-id", "2026-01-02", "同一天同一段")};
        Summary week;
        week.id = "w1";
        week.periodType = "week";
        week.periodKey = "2026-W01";
        Summary sameWeek = week;
        sameWeek.id = "w1-elsewhere";
        Summary month = week;
        month.id = "m1";
        month.periodType = "month";
        month.periodKey = "2026-01";
        ImportFile file;
        const QString fresh = "18c2d5e6f7a8b9c0d1"; // of the app's form, not held: kept
        Entry deletedThere = entry("18c2d5e6f7a8b9c0d3", "2026-01-05", "那边删掉的");
        deletedThere.deleted = true;
        file.entries = {entry("same", "2026-01-01", "一样"),
                        entry("edited", "2026-01-01", "文件里的"),
                        entry("gone", "2026-01-03", "删掉了"),
                        entry("new-id", "2026-01-02", "同一天同一段"),
                        entry(fresh, "2026-01-04", "新的"),
                        entry(fresh, "2026-01-04", "新的"),
                        deletedThere};
        file.summaries = {sameWeek, month};
        const ImportPlan plan = planImport(HeldDiary(held, {week}), file);
        QCOMPARE(plan.alreadyHeld, 4); // same, new-id, the second fresh, the week
        QStringList texts;
        for (const Entry& e : plan.entries) {
            texts << e.text;
            QVERIFY(e.dirty);
            QVERIFY(!e.textCut);
        }
        QCOMPARE(texts, (QStringList{"文件里的", "删掉了", "新的"}));
        QVERIFY(plan.entries.at(0).id != "edited"); // beside the held one
        QVERIFY(plan.entries.at(1).id != "gone");
        QCOMPARE(plan.entries.at(2).id, fresh);
        QCOMPARE(plan.summaries.size(), 1);
        QCOMPARE(plan.summaries.at(0).id, "m1");
    }

    // Export, import into an empty diary of the same account: every field equal; a second
    // import adds nothing; nothing is polished on its own.
    void roundTripThroughTheStore()
    {
        StandIn server;
        auto store = signedInStore(server, m_dir.filePath("a.db"));
        for (int i = 0; i < 5; ++i) {
            Entry e = Entry::empty(QString("2026-12-%1").arg(10 + i));
            await(store->saveEntry(e, false, QString("第 %1 篇，写于雨天。").arg(i)));
        }
        QVERIFY(spinUntil(
            [&] { return !store->syncing() && StoreProbe::db(*store)->dirtyEntries().isEmpty(); }));
        await(store->loadSummary("week", "2026-W50"));
        await(store->syncNow());
        QList<Entry> entries;
        for (const Entry& listed : StoreProbe::db(*store)->allEntries())
            entries << *StoreProbe::db(*store)->entryById(listed.id);
        QList<Summary> summaries;
        for (const Summary& listed : StoreProbe::db(*store)->allSummaries())
            summaries << *StoreProbe::db(*store)->summaryById(listed.id);
        QVERIFY(!summaries.isEmpty());
        const QString file = write("diary.json", diaryToJson(entries, summaries));
        store.reset();

        StandIn empty; // the same account on a server that holds nothing yet
        auto fresh = signedInStore(empty, m_dir.filePath("b.db"));
        const auto polishes = [&] { return empty.requests().filter("/polish").size(); };
        const qsizetype polishedBefore = polishes();
        const ImportResult first = await(fresh->importFile(file));
        QCOMPARE(first.entries, 5);
        QCOMPARE(first.summaries, int(summaries.size()));
        QCOMPARE(first.alreadyHeld, 0);
        QCOMPARE(fresh->entries().size(), 5);
        for (const Entry& e : entries) {
            const std::optional<Entry> back = StoreProbe::db(*fresh)->entryById(e.id);
            QVERIFY(back);
            QVERIFY(back->dirty); // sent at the next sync
            QCOMPARE(back->copyWith(false), e);
        }
        for (const Summary& s : summaries)
            QCOMPARE(StoreProbe::db(*fresh)->summaryById(s.id), s);

        const ImportResult second = await(fresh->importFile(file));
        QCOMPARE(second.entries, 0);
        QCOMPARE(second.summaries, 0);
        QCOMPARE(second.alreadyHeld, 5 + int(summaries.size()));
        QVERIFY(spinUntil([&] { return StoreProbe::db(*fresh)->dirtyEntries().isEmpty(); }));
        QCOMPARE(polishes(), polishedBefore);
    }

    // A file that fails at its last record adds none of the others.
    void aFailedImportChangesNothing()
    {
        StandIn server;
        auto store = signedInStore(server, m_dir.filePath("c.db"));
        QList<Entry> entries;
        for (int i = 0; i < 5; ++i)
            entries << entry(QString("ok%1").arg(i), "2026-02-01", QString("好的 %1").arg(i));
        Entry bad = entry("bad", "2026-02-30", "不存在的日子");
        entries << bad;
        const QString file = write("bad.json", diaryToJson(entries, {}));
        try {
            await(store->importFile(file));
            QFAIL("imported a file with a date that is no date");
        } catch (const ImportError& e) {
            QCOMPARE(e.message, "导入失败：第 6 篇：entry_date 应为 YYYY-MM-DD 格式的日期");
        }
        QCOMPARE(store->entries().size(), 0);
        QCOMPARE(StoreProbe::db(*store)->allEntries().size(), 0);

        bool stop = true;
        QVERIFY_THROWS_EXCEPTION(
            ImportCancelled,
            await(store->importFile(write("good.json", diaryToJson(entries.mid(0, 5), {})),
                                    [&] { return stop; })));
        QCOMPARE(StoreProbe::db(*store)->allEntries().size(), 0);
    }
};

QTEST_GUILESS_MAIN(TestImport)
#include "tst_import.moc"
