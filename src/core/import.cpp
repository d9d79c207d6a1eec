/*
 * Turns a diary export on disk into entries and summaries, then works out which of them a diary
 * lacks. readImportFile looks at the first bytes: an archive goes through jsonInZip and each JSON
 * found there through diaryFromDayOne, while a plain file is parsed and a "format" key decides
 * between diaryFromJson and diaryFromDayOne. Failures noticed here leave as ImportError and a stop
 * request as ImportCancelled. planImport is a separate step that reads no file: it returns the
 * additions and changes neither of its inputs.
 */
#include "core/import.h"

#include "core/text.h"

#include <zip.h>

#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <memory>

namespace velloria {

namespace {

// Whole megabytes of a million bytes: 160'000'000 / 1'000'000 puts 160 in the message.
const QString kTooLarge = QStringLiteral("导入失败：文件太大（超过 %1 MB），不像是日记导出")
                              .arg(kMaxImportBytes / 1'000'000);
const QString kNotJson = QStringLiteral("导入失败：文件不完整或不是 JSON");

void checkStop(const std::function<bool()>& stop)
{
    // An empty function means there is nothing to ask. The throw unwinds through jsonInZip, whose
    // handles close themselves.
    if (stop && stop()) throw ImportCancelled();
}

Json parse(const QByteArray& bytes)
{
    try {
        return Json::parse(bytes.cbegin(), bytes.cend());
    } catch (const Json::exception&) {
        throw ImportError(kNotJson);
    }
}

// The JSON files at the top of a Day One archive, each read whole and no larger than import
// takes (a size the archive claims is not trusted: reading stops past the limit).
QList<QByteArray> jsonInZip(const QString& path, const std::function<bool()>& stop)
{
    const QString unreadable = QStringLiteral("导入失败：压缩包已损坏，无法读取");
    int error = 0;
    // zip_discard closes the archive without writing anything back, and as the deleter it runs on
    // each way out, throws included.
    const std::unique_ptr<zip_t, decltype(&zip_discard)> archive(
        zip_open(QFile::encodeName(path).constData(), ZIP_RDONLY, &error), &zip_discard);
    if (!archive) throw ImportError(unreadable);
    QList<QByteArray> files;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        checkStop(stop);
        zip_stat_t stat;
        zip_stat_init(&stat);
        if (zip_stat_index(archive.get(), zip_uint64_t(i), 0, &stat) != 0 || !stat.name)
            throw ImportError(unreadable);
        const QString name = QString::fromUtf8(stat.name);
        // A slash means the item lies in a folder: "photos/a.json" is passed over, "Journal.JSON"
        // is read.
        if (name.contains(u'/') || !name.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
            continue; // photos and other folders
        const std::unique_ptr<zip_file_t, decltype(&zip_fclose)> file(
            zip_fopen_index(archive.get(), zip_uint64_t(i), 0), &zip_fclose);
        if (!file) throw ImportError(unreadable);
        QByteArray bytes;
        char buffer[1 << 16];
        for (;;) {
            const zip_int64_t n = zip_fread(file.get(), buffer, sizeof buffer);
            if (n < 0) throw ImportError(unreadable);
            if (n == 0) break;
            // Checked before the append, so bytes never grows past the limit: with 159'990'000
            // held, a chunk of 65'536 would make 160'055'536 and is refused. The count starts anew
            // for each JSON file.
            if (bytes.size() + n > kMaxImportBytes) throw ImportError(kTooLarge);
            bytes.append(buffer, qsizetype(n));
        }
        files.append(std::move(bytes));
    }
    if (files.isEmpty()) throw ImportError(QStringLiteral("导入失败：压缩包里没有日记 JSON 文件"));
    return files;
}

// A Day One timestamp ("2023-01-05T08:30:00Z", milliseconds optional) as local time.
QDateTime dayOneTime(const Json& value)
{
    // A missing or non-string value gives an invalid time, which the caller treats as an error for
    // the creation date and replaces for the modified date.
    if (!value.is_string()) return {};
    const QString text = QString::fromStdString(value.get<std::string>());
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
    // The change to local time can move the date: 2023-01-05T23:30:00Z falls on 2023-01-06 at
    // UTC+8.
    return time.isValid() ? time.toLocalTime() : QDateTime();
}

QString readString(const Json& object, const char* key)
{
    const auto it = object.find(key);
    if (it == object.end() || it->is_null()) return {};
    // diaryFromDayOne catches this and names the record by its number instead of the key.
    if (!it->is_string()) throw TypeError(key);
    return QString::fromStdString(it->get<std::string>());
}

} // namespace

ImportFile diaryFromDayOne(const QByteArray& json)
{
    const Json doc = parse(json);
    if (!doc.is_object() || !doc.contains("entries") || !doc.at("entries").is_array())
        throw ImportError(QStringLiteral("导入失败：这不是可以导入的日记文件"));
    // A photo's place in the text: ![](dayone-moment://<id>), or the older form without a
    // scheme's slashes.
    static const QRegularExpression photo(QStringLiteral(R"(!\[[^\]]*\]\(dayone-moment:[^)]*\))"));
    ImportFile file;
    int n = 0;
    for (const Json& record : doc.at("entries")) {
        // Made before the try so that the handlers can use it too. Records skipped below are
        // counted as well, so the number is the place in entries[], starting at 1.
        const QString unreadable = QStringLiteral("导入失败：第 %1 篇无法读取").arg(++n);
        try {
            if (!record.is_object()) throw ImportError(unreadable);
            const QString uuid = readString(record, "uuid");
            const QDateTime created = dayOneTime(record.value("creationDate", Json()));
            QDateTime modified = dayOneTime(record.value("modifiedDate", Json()));
            QString text = readString(record, "text");
            // One bad record fails the whole document, so a partly read diary is never returned.
            if (!isRecordId(uuid) || !created.isValid() || !readableTexts({text}))
                throw ImportError(unreadable);
            const auto photos = record.find("photos");
            // Counted before the test for an empty text, so an entry of photos alone still adds to
            // photosSkipped.
            if (photos != record.end() && photos->is_array()) file.photosSkipped += photos->size();
            // References go before the trimming, or blanks between a photo and the words would
            // stay at the edge of the text.
            text.remove(photo);
            text = trimBlanks(text).toString();
            if (text.isEmpty()) continue; // nothing but photos
            if (!modified.isValid()) modified = created;
            Entry e;
            // planImport compares ids exactly; one letter case lets a second import of the same
            // file find the ids of the first.
            e.id = uuid.toLower();
            e.entryDate = created.date().toString(Qt::ISODate);
            e.text = text;
            e.createdAt = localTimestamp(created.toMSecsSinceEpoch() * 1000);
            e.updatedAt = localTimestamp(modified.toMSecsSinceEpoch() * 1000);
            file.entries.append(std::move(e));
        } catch (const TypeError&) {
            throw ImportError(unreadable);
        } catch (const Json::exception&) {
            throw ImportError(unreadable);
        }
    }
    return file;
}

ImportFile readImportFile(const QString& path, const std::function<bool()>& stop)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) throw ImportError(QStringLiteral("导入失败：无法打开文件"));
    // peek leaves the read position at the start, so the JSON path below still gets these bytes.
    const bool zip = in.peek(4) == QByteArrayLiteral("PK\x03\x04");
    if (zip) {
        in.close();
        ImportFile file;
        for (const QByteArray& json : jsonInZip(path, stop)) {
            checkStop(stop);
            ImportFile journal = diaryFromDayOne(json);
            // Journals are joined in archive order; entries repeated between them are left for
            // planImport to drop.
            file.entries += std::move(journal.entries);
            file.photosSkipped += journal.photosSkipped;
        }
        return file;
    }
    if (in.size() > kMaxImportBytes) throw ImportError(kTooLarge);
    // Asks for one byte past the limit, so a file that holds more than its size said is still
    // noticed.
    const QByteArray bytes = in.read(kMaxImportBytes + 1);
    if (bytes.size() > kMaxImportBytes) throw ImportError(kTooLarge);
    checkStop(stop);
    const Json doc = parse(bytes);
    checkStop(stop);
    if (doc.is_object() && doc.contains("format")) {
        DiaryRecords records = diaryFromJson(doc);
        return {std::move(records.entries), std::move(records.summaries), 0};
    }
    return diaryFromDayOne(bytes);
}

ImportPlan planImport(const QList<Entry>& held, const QList<Summary>& heldSummaries,
                      const ImportFile& file)
{
    // Points into held, deleted entries included, while dayTexts takes live ones only. An entry
    // deleted from the diary can therefore come back by import, under a new id because its old one
    // is still held.
    QHash<QString, const Entry*> byId;
    QSet<QString> dayTexts; // date and text of every entry the diary will hold
    // The null character keeps date and text apart, so two different pairs do not run together
    // into one key.
    const auto dayText = [](const Entry& e) { return e.entryDate + QChar(u'\0') + e.text; };
    for (const Entry& e : held) {
        byId.insert(e.id, &e);
        if (!e.deleted) dayTexts.insert(dayText(e));
    }
    ImportPlan plan;
    QSet<QString> takenIds;
    for (const Entry& incoming : file.entries) {
        const auto same = byId.constFind(incoming.id);
        // takenIds covers ids used earlier in this same import, so two entries of the file never
        // end up with one id.
        const bool idHeld = same != byId.cend() || takenIds.contains(incoming.id);
        if ((same != byId.cend() && !(*same)->deleted && (*same)->text == incoming.text) ||
            dayTexts.contains(dayText(incoming))) {
            ++plan.alreadyHeld;
            continue;
        }
        Entry added = incoming.copyWith(true);
        added.textCut = false;
        // Entry::empty is called for its fresh id alone.
        if (idHeld) added.id = Entry::empty(added.entryDate).id; // beside, never over it
        takenIds.insert(added.id);
        dayTexts.insert(dayText(added));
        plan.entries.append(std::move(added));
    }
    QSet<QString> summaryIds;
    QSet<QString> periods;
    const auto period = [](const Summary& s) { return s.periodType + QChar(u'\0') + s.periodKey; };
    for (const Summary& s : heldSummaries) {
        summaryIds.insert(s.id);
        periods.insert(period(s));
    }
    // A summary whose id or period is taken is left out whatever its content, with no second copy
    // under a new id. Both sets grow as the loop runs, so of two summaries for one period in the
    // file the first wins.
    for (const Summary& s : file.summaries) {
        if (summaryIds.contains(s.id) || periods.contains(period(s))) {
            ++plan.alreadyHeld;
            continue;
        }
        summaryIds.insert(s.id);
        periods.insert(period(s));
        plan.summaries.append(s);
    }
    return plan;
}

} // namespace velloria
