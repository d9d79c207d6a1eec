#include "core/archive/import.h"

#include "core/storage/db.h"
#include "core/storage/diary_reader.h"

#include "core/archive/zip_archive.h"
#include "core/model/text.h"
#include "platform/modules.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QFile>
#include <QHash>
#include <QRegularExpression>
#include <QSet>

#include <algorithm>
#include <array>
#include <cstring>
#include <istream>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <streambuf>

namespace velloria {

ImportError::ImportError(const QString& text)
    : std::runtime_error(text.toStdString()), message(text)
{}

bool isRecordId(const QString& id)
{
    if (id.isEmpty() || id.size() > 128) return false;
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
               c == u'-' || c == u'_';
    });
}

bool isEntryId(const QString& id)
{
    if (id.size() < 14 || id.size() > 21) return false;
    return std::all_of(id.cbegin(), id.cend(), [](QChar c) {
        return (c >= u'0' && c <= u'9') || (c >= u'a' && c <= u'f');
    });
}

namespace {

const QString kTooLarge = QStringLiteral("导入失败：文件太大（超过 %1 MB），不像是日记导出")
                              .arg(kMaxImportBytes / 1'000'000);
const QString kTooMany =
    QStringLiteral("导入失败：文件里的记录太多（读出后超过 %1 MB），不像是日记导出")
        .arg(kMaxImportBytes / 1'000'000);
const QString kPacked =
    QStringLiteral("导入失败：压缩包里的文件解压后会大得异常（超过压缩后的 %1 倍），不像是日记导出")
        .arg(kMaxPackingRatio);
const QString kPieceTooLong =
    QStringLiteral("导入失败：文件里有一段超过 %1 MB 的内容，不像是日记导出")
        .arg(kMaxImportPiece / 1'000'000);
const QString kNotJson = QStringLiteral("导入失败：文件不完整或不是 JSON");
const QString kUnreadable = QStringLiteral("导入失败：无法读取文件");
const QString kDamagedZip = QStringLiteral("导入失败：压缩包已损坏，无法读取");
const QString kNoZipReader =
    QStringLiteral("导入失败：读取压缩包的组件缺失，请重新安装 Velloria（%1）");
const QString kNotOurs = QStringLiteral("导入失败：这不是 Velloria 导出的日记文件");
const QString kNotADiary = QStringLiteral("导入失败：这不是可以导入的日记文件");
const QString kUnknownVersion = QStringLiteral("导入失败：无法识别的文件版本");
const QString kNewerVersion = QStringLiteral("导入失败：文件来自更新的版本，请先更新 Velloria");

// What an import has read and what it holds so far, against its limits; it asks `stop` as it
// goes.
class Budget {
public:
    explicit Budget(std::function<bool()> stop) : m_stop(std::move(stop)) {}

    void read(qint64 bytes)
    {
        if (m_stop && m_stop()) throw ImportCancelled();
        m_read += bytes;
        if (m_read > kMaxImportBytes) throw ImportError(kTooLarge);
    }
    void hold(qint64 bytes)
    {
        m_held += bytes;
        if (m_held > kMaxImportBytes) throw ImportError(kTooMany);
    }

private:
    std::function<bool()> m_stop;
    qint64 m_read = 0;
    qint64 m_held = 0;
};

// What a text takes in memory, near enough: its block's header and its UTF-16 units.
qint64 heldBy(const QString& text)
{
    return text.isEmpty() ? 0 : 32 + 2 * text.size();
}

// The records keep their texts in blocks of their own size: a text read from UTF-8 has room
// for one unit per byte, three times what a Chinese text needs.
void fit(std::initializer_list<QString*> texts)
{
    for (QString* text : texts)
        text->squeeze();
}

qint64 heldBy(const Entry& e)
{
    return qint64(sizeof(Entry)) + heldBy(e.id) + heldBy(e.entryDate) + heldBy(e.title) +
           heldBy(e.subtitle) + heldBy(e.text) + heldBy(e.polishStatus) + heldBy(e.createdAt) +
           heldBy(e.updatedAt);
}

qint64 heldBy(const Summary& s)
{
    return qint64(sizeof(Summary)) + heldBy(s.id) + heldBy(s.periodType) + heldBy(s.periodKey) +
           heldBy(s.startDate) + heldBy(s.endDate) + heldBy(s.title) + heldBy(s.content) +
           heldBy(s.generatedAt) + heldBy(s.updatedAt);
}

// The bytes of a file, an archive's member or memory, handed to the JSON reader a chunk at a
// time and counted against the budget. A stretch longer than kMaxImportPiece between two
// values (one huge text, or padding) is refused before it is held: `tooLong` says which.
class ChunkStream : public std::streambuf {
public:
    // Puts up to `max` bytes at `to`: how many, 0 at the end, less than 0 on a failure.
    using Read = std::function<qint64(char* to, qint64 max)>;

    ChunkStream(Read read, Budget& budget, QString unreadable)
        : m_read(std::move(read)), m_budget(budget), m_unreadable(std::move(unreadable))
    {}
    // The reader has come this far: a value or a key ended here.
    void mark() { m_mark = m_fed - (egptr() - gptr()); }
    std::function<QString()> tooLong;

protected:
    int_type underflow() override
    {
        if (gptr() < egptr()) return traits_type::to_int_type(*gptr());
        if (m_fed - m_mark > kMaxImportPiece)
            throw ImportError(tooLong ? tooLong() : kPieceTooLong);
        const qint64 n = m_read(m_buffer.data(), qint64(m_buffer.size()));
        if (n < 0) throw ImportError(m_unreadable);
        if (n == 0) return traits_type::eof();
        m_budget.read(n);
        m_fed += n;
        setg(m_buffer.data(), m_buffer.data(), m_buffer.data() + n);
        return traits_type::to_int_type(*gptr());
    }

private:
    Read m_read;
    Budget& m_budget;
    QString m_unreadable;
    std::array<char, 1 << 16> m_buffer{};
    qint64 m_fed = 0;
    qint64 m_mark = 0;
};

// What a file's records are read as.
enum class Kind { Unknown, Velloria, DayOne };
enum class List { None, Entries, Summaries };

// One record as the stream gave it: its members of the names import reads, scalars as they
// are, objects and arrays empty but of their kind, with the number of an array's elements.
struct FlatRecord {
    bool object = true;
    Json fields = Json::object();
    std::map<std::string, std::size_t> sizes;
};

bool readField(const std::string& key)
{
    static const std::array<std::string_view, 21> names = {
        "id",           "entry_date",   "title",   "subtitle", "text",         "polish_status",
        "created_at",   "updated_at",   "deleted", "seq",      "period_type",  "period_key",
        "start_date",   "end_date",     "content", "stale",    "generated_at", "uuid",
        "creationDate", "modifiedDate", "photos"};
    return std::find(names.cbegin(), names.cend(), key) != names.cend();
}

// What a member must hold, when it is there; a required one must be there and not null.
enum class Want { Text, Boolean, Integer };
struct Rule {
    const char* key;
    Want want;
    bool required = false;
};

constexpr Rule kEntryRules[] = {{"id", Want::Text, true},   {"entry_date", Want::Text, true},
                                {"title", Want::Text},      {"subtitle", Want::Text},
                                {"text", Want::Text},       {"polish_status", Want::Text},
                                {"created_at", Want::Text}, {"updated_at", Want::Text},
                                {"deleted", Want::Boolean}, {"seq", Want::Integer}};
constexpr Rule kSummaryRules[] = {{"id", Want::Text, true},
                                  {"period_type", Want::Text, true},
                                  {"period_key", Want::Text, true},
                                  {"start_date", Want::Text, true},
                                  {"end_date", Want::Text, true},
                                  {"title", Want::Text},
                                  {"content", Want::Text},
                                  {"stale", Want::Boolean},
                                  {"generated_at", Want::Text},
                                  {"updated_at", Want::Text},
                                  {"seq", Want::Integer}};
constexpr Rule kDayOneRules[] = {
    {"uuid", Want::Text, true}, {"creationDate", Want::Text, true}, {"text", Want::Text}};

// Why `fields` break a rule, in words for the user; empty when they keep every one.
QString ruleBroken(const Json& fields, std::span<const Rule> rules)
{
    for (const Rule& rule : rules) {
        const auto it = fields.find(rule.key);
        const QString key = QString::fromLatin1(rule.key);
        if (it == fields.end() || it->is_null()) {
            if (rule.required) return QStringLiteral("缺少 %1").arg(key);
            continue;
        }
        switch (rule.want) {
        case Want::Text:
            if (!it->is_string()) return QStringLiteral("%1 应为文本").arg(key);
            break;
        case Want::Boolean:
            if (!it->is_boolean()) return QStringLiteral("%1 应为 true 或 false").arg(key);
            break;
        case Want::Integer:
            if (!it->is_number_integer() ||
                (it->is_number_unsigned() &&
                 it->get<std::uint64_t>() > std::uint64_t(std::numeric_limits<qint64>::max())))
                return QStringLiteral("%1 应为整数").arg(key);
            break;
        }
    }
    return {};
}

QString textTooLong(const QString& key)
{
    return QStringLiteral("%1 超过 %2 万字").arg(key).arg(kMaxImportText / 10'000);
}

// Why the texts, by member name, cannot be imported; empty when they can.
QString textsBroken(std::initializer_list<std::pair<const char*, const QString*>> texts)
{
    for (const auto& [key, text] : texts) {
        if (text->contains(QChar(u'\0')))
            return QStringLiteral("%1 含有空字符").arg(QString::fromLatin1(key));
        if (text->size() > kMaxImportText) return textTooLong(QString::fromLatin1(key));
    }
    return {};
}

QString idBroken(const char* key)
{
    return QStringLiteral("%1 只能由字母、数字、- 和 _ 组成，最多 128 个")
        .arg(QString::fromLatin1(key));
}

QString dateBroken(const char* key)
{
    return QStringLiteral("%1 应为 YYYY-MM-DD 格式的日期").arg(QString::fromLatin1(key));
}

// A Day One timestamp ("2023-01-05T08:30:00Z", milliseconds optional) as local time.
QDateTime dayOneTime(const Json& fields, const char* key)
{
    const auto it = fields.find(key);
    if (it == fields.end() || !it->is_string()) return {};
    const QString text = QString::fromStdString(it->get<std::string>());
    QDateTime time = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!time.isValid()) time = QDateTime::fromString(text, Qt::ISODate);
    return time.isValid() ? time.toLocalTime() : QDateTime();
}

// The JSON of an import file read as a stream: the top-level object's "format" and "version"
// are kept, and each element of its "entries" (and, in a Velloria file, "summaries") is read as
// one record, checked, converted and dropped. Only the records are held, never the document.
class DiarySax final : public nlohmann::json_sax<Json> {
public:
    // `kind` Unknown tells Velloria from Day One by "format": a file that shows it only after
    // its records must be read again (finish() says so). `where` names the file in messages.
    DiarySax(Kind kind, ChunkStream& stream, Budget& budget, QString where)
        : m_forced(kind), m_kind(kind), m_stream(stream), m_budget(budget),
          m_where(std::move(where))
    {
        m_stream.tooLong = [this]() -> QString {
            if (m_depth >= 3 && m_inRecord)
                return failure(m_list, m_index + 1, textTooLong(QString::fromStdString(m_field)));
            return kPieceTooLong;
        };
    }

    ImportFile file;

    // After the whole document: false when it must be read again as a Velloria file. Throws
    // ImportError for a document that is not a diary file, of an unknown version, or with a
    // record that cannot be read.
    bool finish()
    {
        const bool velloria = m_forced == Kind::Velloria || (m_forced == Kind::Unknown && m_format);
        if (!velloria) {
            if (!m_topObject || m_entriesType != Json::value_t::array)
                throw ImportError(kNotADiary);
            if (m_failure) throw ImportError(*m_failure);
            return true;
        }
        if (m_kind == Kind::DayOne) return false; // its records were taken for Day One's
        if (!m_topObject) throw ImportError(kNotOurs);
        checkHeader();
        const auto isList = [](std::optional<Json::value_t> t) {
            return !t || *t == Json::value_t::array;
        };
        if (!isList(m_entriesType) || !isList(m_summariesType)) throw ImportError(kNotOurs);
        if (m_failure) throw ImportError(*m_failure);
        return true;
    }

    bool null() override { return scalar(Json()); }
    bool boolean(bool value) override { return scalar(Json(value)); }
    bool number_integer(number_integer_t value) override { return scalar(Json(value)); }
    bool number_unsigned(number_unsigned_t value) override { return scalar(Json(value)); }
    bool number_float(number_float_t value, const string_t&) override
    {
        return scalar(Json(value));
    }
    bool string(string_t& value) override { return scalar(Json(std::move(value))); }
    bool binary(binary_t&) override { return scalar(Json()); } // JSON text has none
    bool start_object(std::size_t) override { return open(Json::value_t::object); }
    bool start_array(std::size_t) override { return open(Json::value_t::array); }
    bool end_object() override { return close(); }
    bool end_array() override { return close(); }
    bool key(string_t& key) override
    {
        m_stream.mark();
        if (m_depth == 1)
            m_topKey = std::move(key);
        else if (m_depth == 3)
            m_field = std::move(key);
        return true;
    }
    bool parse_error(std::size_t, const std::string&, const Json::exception&) override
    {
        throw ImportError(kNotJson);
    }

private:
    // The depth of the value that begins: 0 the document, 1 a member of the top object, 2 a
    // record, 3 a record's member, 4 an element of a record's member.
    bool scalar(Json value)
    {
        m_stream.mark();
        switch (m_depth) {
        case 1:
            topMember(std::move(value));
            break;
        case 2:
            if (m_list != List::None) {
                m_record = FlatRecord{false, Json::object(), {}};
                endRecord();
            }
            break;
        case 3:
            if (m_inRecord && readField(m_field)) m_record.fields[m_field] = std::move(value);
            break;
        case 4:
            if (m_counting) ++m_record.sizes[m_field];
            break;
        }
        return true;
    }

    bool open(Json::value_t type)
    {
        m_stream.mark();
        switch (m_depth) {
        case 0:
            m_topObject = type == Json::value_t::object;
            break;
        case 1:
            topMember(Json(type));
            break;
        case 2:
            if (m_list != List::None) {
                m_record = FlatRecord{type == Json::value_t::object, Json::object(), {}};
                m_inRecord = m_record.object;
            }
            break;
        case 3:
            if (m_inRecord && readField(m_field)) {
                m_record.fields[m_field] = Json(type);
                m_counting = type == Json::value_t::array;
                if (m_counting) m_record.sizes[m_field] = 0;
            }
            break;
        case 4:
            if (m_counting) ++m_record.sizes[m_field];
            break;
        }
        ++m_depth;
        return true;
    }

    bool close()
    {
        m_stream.mark();
        --m_depth;
        if (m_depth == 1)
            m_list = List::None;
        else if (m_depth == 2 && m_list != List::None)
            endRecord();
        else if (m_depth == 3)
            m_counting = false;
        return true;
    }

    // A member of the top object: a container comes as an empty one of its kind.
    void topMember(Json value)
    {
        if (!m_topObject) return;
        if (m_topKey == "format") {
            m_format = std::move(value);
        } else if (m_topKey == "version") {
            m_version = std::move(value);
        } else if (m_topKey == "entries" || m_topKey == "summaries") {
            const List list = m_topKey == "entries" ? List::Entries : List::Summaries;
            (list == List::Entries ? m_entriesType : m_summariesType) = value.type();
            if (value.is_array()) startList(list);
        }
    }

    void startList(List list)
    {
        if (m_kind == Kind::Unknown) m_kind = m_format ? Kind::Velloria : Kind::DayOne;
        // Our own files name their format and version first: a wrong one is told at once.
        if (m_kind == Kind::Velloria && m_format && m_version) checkHeader();
        m_list = m_kind == Kind::Velloria || list == List::Entries ? list : List::None;
        m_index = 0;
    }

    void checkHeader()
    {
        if (!m_format || *m_format != kDiaryFormat) throw ImportError(kNotOurs);
        if (!m_version || !m_version->is_number_integer()) throw ImportError(kUnknownVersion);
        if (m_version->is_number_unsigned() ? m_version->get<std::uint64_t>() > kDiaryVersion
                                            : m_version->get<std::int64_t>() > kDiaryVersion)
            throw ImportError(kNewerVersion);
        if (m_version->get<std::int64_t>() < 1) throw ImportError(kUnknownVersion);
        m_headerChecked = true;
    }

    QString failure(List list, int n, const QString& why) const
    {
        const QString which = list == List::Summaries ? QStringLiteral("第 %1 篇总结").arg(n)
                                                      : QStringLiteral("第 %1 篇").arg(n);
        return QStringLiteral("导入失败：") + m_where + which + QStringLiteral("：") + why;
    }

    void endRecord()
    {
        const int n = ++m_index;
        m_inRecord = false;
        m_counting = false;
        const FlatRecord record = std::exchange(m_record, FlatRecord{});
        if (m_failure) return; // the first failure stands; the rest is only read through
        try {
            if (!record.object)
                throw ImportError(failure(m_list, n, QStringLiteral("不是 JSON 对象")));
            QString why;
            if (m_kind == Kind::DayOne)
                why = addDayOne(record);
            else if (m_list == List::Entries)
                why = addEntry(record);
            else
                why = addSummary(record);
            if (!why.isEmpty()) throw ImportError(failure(m_list, n, why));
        } catch (const ImportError& e) {
            // Until the file's kind and version are sure, they come first: the failure waits.
            const bool sure = m_forced == Kind::DayOne || m_headerChecked;
            if (sure) throw;
            m_failure = e.message;
        }
    }

    QString addEntry(const FlatRecord& record)
    {
        if (QString why = ruleBroken(record.fields, kEntryRules); !why.isEmpty()) return why;
        Entry e = Entry::fromJson(record.fields); // the rules are its own
        if (!isRecordId(e.id)) return idBroken("id");
        if (!isIsoDate(e.entryDate)) return dateBroken("entry_date");
        if (QString why = textsBroken({{"title", &e.title},
                                       {"subtitle", &e.subtitle},
                                       {"text", &e.text},
                                       {"polish_status", &e.polishStatus},
                                       {"created_at", &e.createdAt},
                                       {"updated_at", &e.updatedAt}});
            !why.isEmpty())
            return why;
        fit({&e.id, &e.entryDate, &e.title, &e.subtitle, &e.text, &e.polishStatus, &e.createdAt,
             &e.updatedAt});
        m_budget.hold(heldBy(e));
        file.entries.append(std::move(e));
        return {};
    }

    QString addSummary(const FlatRecord& record)
    {
        if (QString why = ruleBroken(record.fields, kSummaryRules); !why.isEmpty()) return why;
        Summary s = Summary::fromJson(record.fields);
        if (!isRecordId(s.id)) return idBroken("id");
        if (!isIsoDate(s.startDate)) return dateBroken("start_date");
        if (!isIsoDate(s.endDate)) return dateBroken("end_date");
        if (QString why = textsBroken({{"period_type", &s.periodType},
                                       {"period_key", &s.periodKey},
                                       {"title", &s.title},
                                       {"content", &s.content},
                                       {"generated_at", &s.generatedAt},
                                       {"updated_at", &s.updatedAt}});
            !why.isEmpty())
            return why;
        fit({&s.id, &s.periodType, &s.periodKey, &s.startDate, &s.endDate, &s.title, &s.content,
             &s.generatedAt, &s.updatedAt});
        m_budget.hold(heldBy(s));
        file.summaries.append(std::move(s));
        return {};
    }

    // A Day One entry: uuid, creationDate (UTC) and Markdown text. Its date is the creation
    // date in the local time zone; references to photos are taken out of the text and counted.
    QString addDayOne(const FlatRecord& record)
    {
        if (QString why = ruleBroken(record.fields, kDayOneRules); !why.isEmpty()) return why;
        const QString uuid = QString::fromStdString(record.fields.at("uuid").get<std::string>());
        if (!isRecordId(uuid)) return idBroken("uuid");
        const QDateTime created = dayOneTime(record.fields, "creationDate");
        if (!created.isValid()) return QStringLiteral("creationDate 不是有效的时间");
        QDateTime modified = dayOneTime(record.fields, "modifiedDate");
        const auto text = record.fields.find("text");
        QString words = text == record.fields.end() || text->is_null()
                            ? QString()
                            : QString::fromStdString(text->get<std::string>());
        if (QString why = textsBroken({{"text", &words}}); !why.isEmpty()) return why;
        if (const auto photos = record.sizes.find("photos"); photos != record.sizes.end())
            file.photosSkipped += int(photos->second);
        // A photo's place in the text: ![](dayone-moment://<id>), or the older form without a
        // scheme's slashes.
        static const QRegularExpression photo(
            QStringLiteral(R"(!\[[^\]]*\]\(dayone-moment:[^)]*\))"));
        words.remove(photo);
        words = trimBlanks(words).toString();
        if (words.isEmpty()) return {}; // nothing but photos
        if (!modified.isValid()) modified = created;
        Entry e;
        e.id = uuid.toLower();
        e.entryDate = created.date().toString(Qt::ISODate);
        e.text = words;
        e.createdAt = localTimestamp(created.toMSecsSinceEpoch() * 1000);
        e.updatedAt = localTimestamp(modified.toMSecsSinceEpoch() * 1000);
        fit({&e.id, &e.entryDate, &e.text, &e.createdAt, &e.updatedAt});
        m_budget.hold(heldBy(e));
        file.entries.append(std::move(e));
        return {};
    }

    const Kind m_forced;
    Kind m_kind;
    ChunkStream& m_stream;
    Budget& m_budget;
    const QString m_where;

    int m_depth = 0;
    bool m_topObject = false;
    std::string m_topKey;
    std::optional<Json> m_format;
    std::optional<Json> m_version;
    std::optional<Json::value_t> m_entriesType;
    std::optional<Json::value_t> m_summariesType;
    bool m_headerChecked = false;

    List m_list = List::None;
    int m_index = 0;
    FlatRecord m_record;
    bool m_inRecord = false;
    std::string m_field;
    bool m_counting = false;
    std::optional<QString> m_failure;
};

struct JsonRead {
    ImportFile file;
    bool whole = true; // false: to be read again as a Velloria file
};

JsonRead readJson(ChunkStream::Read read, Kind kind, Budget& budget, const QString& where,
                  const QString& unreadable)
{
    ChunkStream stream(std::move(read), budget, unreadable);
    std::istream in(&stream);
    DiarySax sax(kind, stream, budget, where);
    Json::sax_parse(in, &sax);
    const bool whole = sax.finish();
    return {std::move(sax.file), whole};
}

// The JSON files at the top of a Day One archive, read one after another as streams. What the
// archive claims is checked before anything is inflated (the sizes together, how far each
// inflates); what it really inflates to is counted as it is read. libzip comes with the zip
// module, loaded here the first time.
ImportFile readDayOneZip(const QString& path, const std::function<bool()>& stop)
{
    ZipModule* zip = nullptr;
    try {
        zip = loadModule<ZipModule>(kZipModule);
    } catch (const ModuleError& e) {
        throw ImportError(kNoZipReader.arg(QString::fromUtf8(e.what())));
    }
    const std::unique_ptr<ZipArchive> archive = zip->open(path);
    if (!archive) throw ImportError(kDamagedZip);
    const std::optional<QList<ZipArchive::Member>> all = archive->members();
    if (!all) throw ImportError(kDamagedZip);
    QList<ZipArchive::Member> members;
    qint64 claimed = 0;
    for (const ZipArchive::Member& member : *all) {
        if (member.name.contains(u'/') ||
            !member.name.endsWith(QStringLiteral(".json"), Qt::CaseInsensitive))
            continue; // photos and other folders
        if (!member.size || !member.packed) throw ImportError(kDamagedZip);
        if (*member.size > quint64(kMaxImportBytes) ||
            (claimed += qint64(*member.size)) > kMaxImportBytes)
            throw ImportError(kTooLarge);
        members.append(member);
    }
    if (members.isEmpty())
        throw ImportError(QStringLiteral("导入失败：压缩包里没有日记 JSON 文件"));
    for (const ZipArchive::Member& member : members)
        if (*member.size > 1'000'000 &&
            *member.size / std::max<quint64>(*member.packed, 1) > quint64(kMaxPackingRatio))
            throw ImportError(kPacked);
    Budget budget(stop);
    ImportFile file;
    for (const ZipArchive::Member& member : members) {
        std::optional<ZipArchive::Read> inflate = archive->open(member.index);
        if (!inflate) throw ImportError(kDamagedZip);
        const QString where = members.size() > 1 ? member.name + u' ' : QString();
        ImportFile journal =
            readJson(std::move(*inflate), Kind::DayOne, budget, where, kDamagedZip).file;
        file.entries += std::move(journal.entries);
        file.photosSkipped += journal.photosSkipped;
    }
    return file;
}

} // namespace

ImportFile readImportFile(const QString& path, const std::function<bool()>& stop)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) throw ImportError(QStringLiteral("导入失败：无法打开文件"));
    if (in.peek(4) == QByteArrayLiteral("PK\x03\x04")) {
        in.close();
        return readDayOneZip(path, stop);
    }
    if (in.size() > kMaxImportBytes) throw ImportError(kTooLarge);
    const auto fromFile = [&](char* to, qint64 max) { return in.read(to, max); };
    Budget budget(stop);
    JsonRead read = readJson(fromFile, Kind::Unknown, budget, {}, kUnreadable);
    if (read.whole) return std::move(read.file);
    // A Velloria file that names its format only after its records: read once more as one.
    if (!in.seek(0)) throw ImportError(kUnreadable);
    Budget again(stop);
    return readJson(fromFile, Kind::Velloria, again, {}, kUnreadable).file;
}

DiaryRecords diaryFromJson(const QByteArray& json)
{
    qsizetype at = 0;
    const auto fromMemory = [&](char* to, qint64 max) {
        const qint64 n = std::min<qint64>(max, json.size() - at);
        std::memcpy(to, json.constData() + at, size_t(n));
        at += n;
        return n;
    };
    Budget budget({});
    ImportFile file = readJson(fromMemory, Kind::Velloria, budget, {}, kNotJson).file;
    return {std::move(file.entries), std::move(file.summaries)};
}

namespace {

// A digest long enough that two different texts never share one in any diary.
QByteArray digest(const QString& a, const QString& b = {})
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(a.toUtf8());
    hash.addData(QByteArrayView("\0", 1));
    hash.addData(b.toUtf8());
    return hash.result();
}

QString periodOf(const Summary& s)
{
    return s.periodType + QChar(u'\0') + s.periodKey;
}

} // namespace

HeldDiary::HeldDiary(const QList<Entry>& entries, const QList<Summary>& summaries)
{
    for (const Entry& e : entries)
        add(e);
    for (const Summary& s : summaries)
        add(s);
}

HeldDiary HeldDiary::read(const SqlitePath& diary)
{
    const auto reader = DiaryReader::open(diary);
    HeldDiary held;
    for (QString after;;) {
        const QList<Entry> batch = reader->entriesAfter(after, 1000);
        if (batch.isEmpty()) break;
        after = batch.last().id;
        for (const Entry& e : batch)
            held.add(e);
    }
    for (const Summary& s : reader->summaries())
        held.add(s);
    return held;
}

void HeldDiary::add(const Entry& e)
{
    m_entries.insert(e.id, {digest(e.text), e.deleted});
    if (!e.deleted) m_dayTexts.insert(digest(e.entryDate, e.text));
}

void HeldDiary::add(const Summary& s)
{
    m_summaryIds.insert(s.id);
    m_periods.insert(periodOf(s));
}

bool HeldDiary::holdsText(const QString& id, const QString& text) const
{
    const auto it = m_entries.constFind(id);
    return it != m_entries.cend() && !it->deleted && it->text == digest(text);
}

bool HeldDiary::holdsDayText(const Entry& e) const
{
    return m_dayTexts.contains(digest(e.entryDate, e.text));
}

bool HeldDiary::holdsSummary(const Summary& s) const
{
    return m_summaryIds.contains(s.id) || m_periods.contains(periodOf(s));
}

ImportPlan planImport(HeldDiary held, const ImportFile& file)
{
    ImportPlan plan;
    for (const Entry& incoming : file.entries) {
        if (incoming.deleted) continue; // deleted where it came from: nothing to keep
        if (held.holdsText(incoming.id, incoming.text) || held.holdsDayText(incoming)) {
            ++plan.alreadyHeld;
            continue;
        }
        Entry added = incoming.copyWith(true);
        added.textCut = false;
        // The server takes only ids of the app's own form; one held stays where it is.
        while (!isEntryId(added.id) || held.holdsId(added.id))
            added.id = Entry::empty(added.entryDate).id;
        held.add(added);
        plan.entries.append(std::move(added));
    }
    for (const Summary& s : file.summaries) {
        if (held.holdsSummary(s)) {
            ++plan.alreadyHeld;
            continue;
        }
        held.add(s);
        plan.summaries.append(s);
    }
    return plan;
}

} // namespace velloria
