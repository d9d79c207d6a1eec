/*
 * Turns diary records into a JSON document and back, and into Markdown files on disk. The JSON
 * path checks the format name and version first, then each record, and stops at the first bad one,
 * so a caller gets a full set of records or an exception. The Markdown path has two steps:
 * markdownTree() builds paths and contents in memory without touching the disk, and writeExport()
 * writes them one by one. Reading the diary and writing files both report progress through a
 * callback that can stop them.
 */
#include "core/export.h"

#include "core/db.h"

#include <QDate>
#include <QDir>
#include <QFileDevice>
#include <QFileInfo>
#include <QHash>

#include <algorithm>
#include <map>

namespace velloria {

namespace {

constexpr auto kFormat = "velloria-diary";
// diaryFromJson() refuses documents with a higher number, so raising it keeps older builds from
// reading a newer form.
constexpr int kVersion = 1;

// A YAML scalar in double quotes.
QString yaml(const QString& text)
{
    QString out = QStringLiteral("\"");
    for (const QChar c : text) {
        switch (c.unicode()) {
        case u'"':
            out += QStringLiteral("\\\"");
            break;
        case u'\\':
            out += QStringLiteral("\\\\");
            break;
        case u'\n':
            out += QStringLiteral("\\n");
            break;
        case u'\r':
            out += QStringLiteral("\\r");
            break;
        case u'\t':
            out += QStringLiteral("\\t");
            break;
        default:
            // The remaining control characters become two hex digits: U+001B is written as \x1b.
            // Unescaped they would make the YAML invalid.
            if (c.unicode() < 0x20)
                out += QStringLiteral("\\x%1").arg(c.unicode(), 2, 16, QChar(u'0'));
            else
                out += c;
        }
    }
    return out + u'"';
}

// A period key as a file name: letters, digits and '-' kept, anything else '_'.
QString fileName(const QString& key)
{
    QString name;
    // The ASCII test turns letters of other scripts into '_' too, so 2024/W05 becomes 2024_W05 and
    // different keys can end up with one name. markdownTree() numbers such repeats.
    for (const QChar c : key)
        name += (c.isLetterOrNumber() && c.unicode() < 0x80) || c == u'-' ? c : QChar(u'_');
    return name.isEmpty() ? QStringLiteral("summary") : name.left(100);
}

} // namespace

bool isRecordId(const QString& id)
{
    if (id.isEmpty() || id.size() > 128) return false;
    // Plain ranges instead of isLetterOrNumber(), which would let in letters and digits of every
    // script.
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
               c == u'-' || c == u'_';
    });
}

bool isIsoDate(const QString& date)
{
    // The length test shuts out a date followed by a time, which fromString() would accept by its
    // first ten characters.
    return date.size() == 10 && QDate::fromString(date, Qt::ISODate).isValid();
}

bool readableTexts(const QStringList& texts)
{
    // Length is counted in UTF-16 units, and a text of exactly the limit still passes.
    return std::none_of(texts.cbegin(), texts.cend(), [](const QString& t) {
        return t.contains(QChar(u'\0')) || t.size() > kMaxImportText;
    });
}

// The text is kept twice: as UTF-8 for what(), and as a QString that can be shown without
// converting it back.
ImportError::ImportError(const QString& text)
    : std::runtime_error(text.toStdString()), message(text)
{}

namespace {

// Every record of `list` read and checked, or an ImportError naming the first that is not
// (`which` is "第 %1 篇" or the like).
template <typename Record, typename Check>
QList<Record> readRecords(const Json& list, const char* which, Check check)
{
    QList<Record> records;
    int n = 0;
    for (const Json& json : list) {
        // Built for readable records too, because the ++n inside does the counting. It starts at
        // 1, so a bad third record is named as number 3.
        const QString unreadable = QStringLiteral("导入失败：") +
                                   QString::fromUtf8(which).arg(++n) + QStringLiteral("无法读取");
        try {
            if (!json.is_object()) throw ImportError(unreadable);
            Record record = Record::fromJson(json);
            if (!check(record)) throw ImportError(unreadable);
            records.append(std::move(record));
        } catch (const TypeError&) {
            // A field of the wrong type gets the same message as a failed check, so the user sees
            // one kind of error for a record.
            throw ImportError(unreadable);
        }
    }
    return records;
}

} // namespace

QByteArray diaryToJson(const QList<Entry>& entries, const QList<Summary>& summaries)
{
    Json doc = Json::object();
    doc["format"] = kFormat;
    doc["version"] = kVersion;
    Json list = Json::array();
    for (const Entry& e : entries)
        list.push_back(e.toJson());
    doc["entries"] = std::move(list);
    // The list was moved from above and needs a new array before it is filled again.
    list = Json::array();
    for (const Summary& s : summaries)
        list.push_back(s.toJson());
    doc["summaries"] = std::move(list);
    // Indented by one tab per level.
    return QByteArray::fromStdString(doc.dump(1, '\t'));
}

DiaryRecords diaryFromJson(const QByteArray& json)
{
    Json doc;
    try {
        // Only parsing is guarded here. Errors in the content come from the overload below and
        // pass through with their own messages.
        doc = Json::parse(json.cbegin(), json.cend());
    } catch (const Json::exception&) {
        throw ImportError(QStringLiteral("导入失败：文件不完整或不是 JSON"));
    }
    return diaryFromJson(doc);
}

DiaryRecords diaryFromJson(const Json& doc)
{
    const auto notOurs = [] {
        return ImportError(QStringLiteral("导入失败：这不是 Velloria 导出的日记文件"));
    };
    // is_object() has to come first, as value() throws on anything else. A missing format reads as
    // null, which differs from the name and is refused.
    if (!doc.is_object() || doc.value("format", Json()) != kFormat) throw notOurs();
    const auto version = doc.find("version");
    // Non-negative numbers are parsed as unsigned and must be compared that way:
    // 18446744073709551615 read as signed would be -1 and pass for an old version. A missing
    // version, or one that is not an integer, gets the same refusal as a newer one.
    if (version == doc.end() || !version->is_number_integer() ||
        (version->is_number_unsigned() ? version->get<std::uint64_t>() > kVersion
                                       : version->get<std::int64_t>() > kVersion))
        throw ImportError(QStringLiteral("导入失败：文件来自更新的版本，请先更新 Velloria"));
    // Stands in for a list the document lacks, which counts as empty; a list of another type is
    // refused below. It is const and static so that the references bind to it without a copy.
    static const Json kNone = Json::array();
    const Json& entries = doc.contains("entries") ? doc.at("entries") : kNone;
    const Json& summaries = doc.contains("summaries") ? doc.at("summaries") : kNone;
    if (!entries.is_array() || !summaries.is_array()) throw notOurs();

    DiaryRecords records;
    records.entries = readRecords<Entry>(entries, "第 %1 篇", [](const Entry& e) {
        // The id and the dates must be well formed; the other texts may be empty but not oversized
        // or holding NUL.
        return isRecordId(e.id) && isIsoDate(e.entryDate) &&
               readableTexts(
                   {e.title, e.subtitle, e.text, e.polishStatus, e.createdAt, e.updatedAt});
    });
    records.summaries = readRecords<Summary>(summaries, "第 %1 篇总结", [](const Summary& s) {
        return isRecordId(s.id) && isIsoDate(s.startDate) && isIsoDate(s.endDate) &&
               readableTexts(
                   {s.periodType, s.periodKey, s.title, s.content, s.generatedAt, s.updatedAt});
    });
    return records;
}

DiaryRecords readDiary(const QString& diaryPath, const std::function<bool(int, int)>& progress)
{
    const auto reader = DiaryReader::open(diaryPath);
    const int total = int(reader->entryCount());
    DiaryRecords records;
    for (QString after;;) {
        QList<Entry> batch = reader->entriesAfter(after, 1000);
        if (batch.isEmpty()) break;
        // Taken before the batch is moved away. The next batch starts after this id, so a batch
        // that did not advance it would repeat without end.
        after = batch.last().id;
        records.entries += std::move(batch);
        // Entries may be added after the total was counted, so the total is raised to what was
        // read: 2003 read of 2000 counted is reported as (2003, 2003).
        if (progress &&
            !progress(int(records.entries.size()), std::max(total, int(records.entries.size()))))
            return {};
    }
    records.summaries = reader->summaries();
    return records;
}

QList<ExportFile> markdownTree(const QList<Entry>& entries, const QList<Summary>& summaries)
{
    // The entries of each day in creation order: the first takes the day's name.
    std::map<QString, QList<const Entry*>> days;
    // The date becomes part of a path, so entries with an invalid one are left out. The pointers
    // refer into `entries`, which is not changed here.
    for (const Entry& e : entries)
        if (!e.deleted && isIsoDate(e.entryDate)) days[e.entryDate].append(&e);
    QList<ExportFile> files;
    for (auto& [date, list] : days) {
        // Creation times are compared as text and the id settles ties, so distinct entries get the
        // same file names whatever order they come in.
        std::stable_sort(list.begin(), list.end(), [](const Entry* a, const Entry* b) {
            return a->createdAt != b->createdAt ? a->createdAt < b->createdAt : a->id < b->id;
        });
        for (qsizetype i = 0; i < list.size(); ++i) {
            const Entry& e = *list.at(i);
            // The first entry of 2024-03-05 goes to 2024/03/2024-03-05.md and the second, with i =
            // 1, to 2024/03/2024-03-05-2.md.
            const QString name = i == 0 ? date : date + QStringLiteral("-%1").arg(i + 1);
            QString text = QStringLiteral("---\n");
            text += QStringLiteral("title: ") + yaml(e.title) + u'\n';
            text += QStringLiteral("subtitle: ") + yaml(e.subtitle) + u'\n';
            // Needs no quoting, since the date passed isIsoDate(); the free texts go through
            // yaml().
            text += QStringLiteral("date: ") + date + u'\n';
            text += QStringLiteral("created: ") + yaml(e.createdAt) + u'\n';
            text += QStringLiteral("updated: ") + yaml(e.updatedAt) + u'\n';
            text += QStringLiteral("id: ") + yaml(e.id) + u'\n';
            text += QStringLiteral("---\n\n") + e.text;
            if (!e.text.endsWith(u'\n')) text += u'\n';
            files.append(
                {date.left(4) + u'/' + date.mid(5, 2) + u'/' + name + QStringLiteral(".md"),
                 text.toUtf8()});
        }
    }
    QHash<QString, int> taken;
    QList<const Summary*> sorted;
    for (const Summary& s : summaries)
        sorted.append(&s);
    std::stable_sort(sorted.begin(), sorted.end(), [](const Summary* a, const Summary* b) {
        return a->periodKey != b->periodKey ? a->periodKey < b->periodKey : a->id < b->id;
    });
    for (const Summary* s : sorted) {
        QString name = fileName(s->periodKey);
        // Counts by cleaned name, not by key: a/b and a?b both become a_b, and the second is
        // written as a_b-2.
        if (const int seen = taken[name]++; seen > 0) name += QStringLiteral("-%1").arg(seen + 1);
        files.append(
            {QStringLiteral("summaries/") + name + QStringLiteral(".md"), s->content.toUtf8()});
    }
    return files;
}

bool writeExport(const QString& folder, const QList<ExportFile>& files,
                 const std::function<bool(int, int)>& progress)
{
    const QDir root(folder);
    const auto privateDir =
        QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    int written = 0;
    for (const ExportFile& file : files) {
        const QString path = root.filePath(file.path);
        // The chosen folder itself must exist: mkdir makes one level at a time and fails without a
        // parent.
        if (!root.exists(QFileInfo(file.path).path())) {
            // Each folder the export makes is the user's alone.
            QString made = folder;
            for (const QString& part : QFileInfo(file.path).path().split(u'/')) {
                made = QDir(made).filePath(part);
                // Folders that were there before keep their permissions; the private ones are set
                // on new folders alone.
                if (QDir(made).exists()) continue;
                if (!QDir().mkdir(made))
                    throw std::runtime_error("cannot make " + made.toStdString());
                QFile::setPermissions(made, privateDir);
            }
        }
        // Written under a temporary name and renamed once whole: a stopped or failed export
        // leaves no half file under a final name. No sync per file (thousands of them); the
        // system writes them out in its own time.
        const QString part = path + QStringLiteral(".part");
        QFile out(part);
        // Permissions are narrowed before the text goes in. The byte count catches a short write,
        // and flush() brings out errors that buffering would hide until close.
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            !out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner) ||
            out.write(file.content) != file.content.size() || !out.flush()) {
            out.close();
            QFile::remove(part);
            throw std::runtime_error("cannot write " + path.toStdString());
        }
        out.close();
        // Makes room for the rename, which would fail on an existing file; an export into the same
        // folder thus replaces files of the same name.
        QFile::remove(path);
        if (!QFile::rename(part, path)) {
            QFile::remove(part);
            throw std::runtime_error("cannot write " + path.toStdString());
        }
        ++written;
        // Asked after the rename, so stopping leaves the files written so far complete and in
        // place.
        if (progress && !progress(written, int(files.size()))) return false;
    }
    return true;
}

} // namespace velloria
