/*
 * Turns diary records into JSON, into database rows and back, packs entries for lists, and orders
 * and dates them for display. Incoming JSON and rows go through strict readers that throw
 * TypeError naming the record and the key or column, so a half-read record is not returned. Lists
 * work on shortened copies from listed(), and a shortened record is refused by the methods that
 * write it out. ListedEntry copies such an entry into one reference-counted block, from which
 * Entry values are rebuilt on demand. Timestamps and today's date come from Clock and use the
 * local time zone.
 */
#include "core/model/models.h"

#include "core/model/clock.h"

#include <QDate>
#include <QDateTime>
#include <QRandomGenerator>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <limits>
#include <new>

namespace velloria {

namespace {

// Being noreturn lets readers such as JsonReader::integer() end in a failure without a return
// value after it.
[[noreturn]] void fail(const QString& what)
{
    throw TypeError(what.toStdString());
}

// Wording for error messages only: each result has to read well after "not", as in "must be a
// string, not an array".
const char* typeName(const Json& v)
{
    switch (v.type()) {
    case Json::value_t::null:
        return "null";
    case Json::value_t::boolean:
        return "a boolean";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
        return "an integer";
    case Json::value_t::number_float:
        return "a number with a fraction or exponent";
    case Json::value_t::string:
        return "a string";
    case Json::value_t::array:
        return "an array";
    case Json::value_t::object:
        return "an object";
    case Json::value_t::binary:
    case Json::value_t::discarded:
        break;
    }
    return "an unknown value";
}

// The size is passed along, so a NUL inside the JSON string does not end the text early.
QString fromUtf8(const std::string& s)
{
    return QString::fromUtf8(s.data(), qsizetype(s.size()));
}

// Strict readers of one JSON key: no coercion between JSON types. A missing key and null are
// treated alike.
struct JsonReader {
    // Held by reference: the reader must not outlive the JSON value it was built on.
    const Json& json;
    const char* record;

    JsonReader(const Json& object, const char* recordName) : json(object), record(recordName)
    {
        // Checked up front, because find() on a value that is no object just finds nothing, and
        // the error would then blame a missing key.
        if (!json.is_object())
            fail(QStringLiteral("%1 must be a JSON object, not %2")
                     .arg(QLatin1StringView(record), QLatin1StringView(typeName(json))));
    }

    // The value under `key`, or nullptr when it is missing or null.
    const Json* present(const char* key) const
    {
        const auto it = json.find(key);
        return it == json.end() || it->is_null() ? nullptr : &*it;
    }

    [[noreturn]] void missing(const char* key) const
    {
        fail(QStringLiteral("%1: \"%2\" is missing")
                 .arg(QLatin1StringView(record), QLatin1StringView(key)));
    }

    [[noreturn]] void wrongType(const char* key, const char* wanted, const Json& v) const
    {
        fail(QStringLiteral("%1: \"%2\" must be %3, not %4")
                 .arg(QLatin1StringView(record), QLatin1StringView(key), QLatin1StringView(wanted),
                      QLatin1StringView(typeName(v))));
    }

    // Only a missing or null value counts as missing; an empty string is accepted.
    QString requiredString(const char* key) const
    {
        const Json* v = present(key);
        if (!v) missing(key);
        if (!v->is_string()) wrongType(key, "a string", *v);
        return fromUtf8(v->get_ref<const std::string&>());
    }

    // The fallback stands in for a missing or null value only. An empty string in the JSON stays
    // empty, and a value of another type still fails.
    QString string(const char* key, const QString& fallback = {}) const
    {
        const Json* v = present(key);
        if (!v) return fallback;
        if (!v->is_string()) wrongType(key, "a string", *v);
        return fromUtf8(v->get_ref<const std::string&>());
    }

    // Missing means false. The numbers 0 and 1 are refused here, unlike in RowReader::boolean().
    bool boolean(const char* key) const
    {
        const Json* v = present(key);
        if (!v) return false;
        if (!v->is_boolean()) wrongType(key, "a boolean", *v);
        return v->get<bool>();
    }

    // A JSON integer literal that fits in 64 signed bits; 1.0, 1.5 and 1e3 are not integers.
    qint64 integer(const char* key, bool required = false) const
    {
        const Json* v = present(key);
        if (!v) {
            if (required) missing(key);
            return 0;
        }
        // is_number_integer() is true for unsigned values too, so those are kept out here and get
        // the range check below.
        if (v->is_number_integer() && !v->is_number_unsigned()) return v->get<qint64>();
        // The parser stores literals without a minus sign as unsigned. 9223372036854775807 still
        // fits and is returned; 9223372036854775808 would turn negative in the cast, so it falls
        // through to the error.
        if (v->is_number_unsigned() &&
            v->get<std::uint64_t>() <= std::uint64_t(std::numeric_limits<qint64>::max()))
            return qint64(v->get<std::uint64_t>());
        wrongType(key, "a 64-bit integer", *v);
    }

    // The result refers into the document being read and lives no longer than it does.
    const Json& array(const char* key) const
    {
        const Json* v = present(key);
        if (!v) missing(key);
        if (!v->is_array()) wrongType(key, "an array", *v);
        return *v;
    }
};

// Strict reader of one row, the counterpart of JsonReader. Here NULL is always an error, with no
// fallback.
struct RowReader {
    const Row& row;
    const char* record;
    // Passed to Row::value() as a guess at the column's position. Reading out of order still
    // works, because the lookup then falls back to a search by name.
    mutable qsizetype next = 0; // columns are read in table order

    QVariant present(const char* column) const
    {
        const QVariant v = row.value(QLatin1StringView(column), next++);
        if (!v.isValid() || v.isNull())
            fail(QStringLiteral("%1 row: column \"%2\" is missing or NULL")
                     .arg(QLatin1StringView(record), QLatin1StringView(column)));
        return v;
    }

    QString text(const char* column) const
    {
        const QVariant v = present(column);
        if (v.typeId() != QMetaType::QString)
            fail(QStringLiteral("%1 row: column \"%2\" must hold text")
                     .arg(QLatin1StringView(record), QLatin1StringView(column)));
        return v.toString();
    }

    // Both integer widths are accepted, since a QVariant keeps the exact type it was made with;
    // numbers held as text or as doubles are refused.
    qint64 integer(const char* column) const
    {
        const QVariant v = present(column);
        if (v.typeId() != QMetaType::LongLong && v.typeId() != QMetaType::Int)
            fail(QStringLiteral("%1 row: column \"%2\" must hold an integer")
                     .arg(QLatin1StringView(record), QLatin1StringView(column)));
        return v.toLongLong();
    }

    bool boolean(const char* column) const { return integer(column) != 0; }
};

} // namespace

Row::Row(QStringList columns, QVariantList values)
    : m_columns(std::move(columns)), m_values(std::move(values))
{
    // The two lists run in parallel: value i belongs to column i. The check is compiled out of
    // release builds, so callers must keep to it themselves.
    Q_ASSERT(m_columns.size() == m_values.size());
}

// Tries the hinted position first, which spares a search when columns are read in order:
// "subtitle" with hint 3 in an entry row takes one comparison. An unknown column gives an invalid
// QVariant, which RowReader reports as missing.
QVariant Row::value(QLatin1StringView column, qsizetype hint) const
{
    if (hint >= 0 && hint < m_columns.size() && m_columns.at(hint) == column)
        return m_values.at(hint);
    const qsizetype i = m_columns.indexOf(column);
    return i < 0 ? QVariant() : m_values.at(i);
}

QVariant Row::value(const QString& column) const
{
    const qsizetype i = m_columns.indexOf(column);
    return i < 0 ? QVariant() : m_values.at(i);
}

// Overwrites the value of a known column or appends the new column with its value, so both lists
// stay the same length.
void Row::set(const QString& column, const QVariant& value)
{
    const qsizetype i = m_columns.indexOf(column);
    if (i < 0) {
        m_columns.append(column);
        m_values.append(value);
    } else {
        m_values[i] = value;
    }
}

// --- Entry -------------------------------------------------------------------------------

const QStringList& Entry::columns()
{
    // The order is shared with toRow(), which lists its values by position, and with fromRow(),
    // whose reads are fastest in this order. A new column must go to the same place in all three.
    static const QStringList names{
        QStringLiteral("id"),         QStringLiteral("entry_date"), QStringLiteral("title"),
        QStringLiteral("subtitle"),   QStringLiteral("text"),       QStringLiteral("polish_status"),
        QStringLiteral("created_at"), QStringLiteral("updated_at"), QStringLiteral("deleted"),
        QStringLiteral("dirty"),      QStringLiteral("seq")};
    return names;
}

// Only the id and the date are required. The dirty mark is not taken from the JSON: an entry read
// this way starts out unmarked, and a caller that wants it marked has to set it.
Entry Entry::fromJson(const Json& json)
{
    const JsonReader r{json, "entry"};
    Entry e;
    e.id = r.requiredString("id");
    e.entryDate = r.requiredString("entry_date");
    e.title = r.string("title");
    e.subtitle = r.string("subtitle");
    e.text = r.string("text");
    e.polishStatus = r.string("polish_status", QStringLiteral("pending"));
    e.createdAt = r.string("created_at");
    e.updatedAt = r.string("updated_at");
    e.deleted = r.boolean("deleted");
    e.dirty = false;
    e.seq = r.integer("seq");
    return e;
}

namespace {

// Called first by each method that writes an entry out. Without it, the head of a long text could
// be stored or sent in place of the whole text.
void requireWholeText(const Entry& e)
{
    if (e.textCut)
        throw std::logic_error("entry " + e.id.toStdString() + " holds only the head of its text");
}

} // namespace

// Carries only the date, the text and the update time; the id is not part of the body.
Json Entry::toServerJson() const
{
    requireWholeText(*this);
    Json body = Json::object();
    body["entry_date"] = entryDate.toStdString();
    body["text"] = text.toStdString();
    body["updated_at"] = updatedAt.toStdString();
    return body;
}

// Leaves out dirty, which fromJson() sets to false, so that mark does not survive a round trip
// through JSON.
Json Entry::toJson() const
{
    requireWholeText(*this);
    Json record = Json::object();
    record["id"] = id.toStdString();
    record["entry_date"] = entryDate.toStdString();
    record["title"] = title.toStdString();
    record["subtitle"] = subtitle.toStdString();
    record["text"] = text.toStdString();
    record["polish_status"] = polishStatus.toStdString();
    record["created_at"] = createdAt.toStdString();
    record["updated_at"] = updatedAt.toStdString();
    record["deleted"] = deleted;
    record["seq"] = seq;
    return record;
}

// Values must stand in the order of columns(). Flags go in as 64-bit 0 or 1, the type
// RowReader::integer() accepts. textCut has no column; the check above guarantees that it is false
// here.
Row Entry::toRow() const
{
    requireWholeText(*this);
    return Row(columns(),
               QVariantList{id, entryDate, title, subtitle, text, polishStatus, createdAt,
                            updatedAt, qint64(deleted ? 1 : 0), qint64(dirty ? 1 : 0), seq});
}

// All eleven columns must be present and not NULL; an absent text has to be stored as an empty
// string.
Entry Entry::fromRow(const Row& row)
{
    const RowReader r{row, "entry"};
    Entry e;
    e.id = r.text("id");
    e.entryDate = r.text("entry_date");
    e.title = r.text("title");
    e.subtitle = r.text("subtitle");
    e.text = r.text("text");
    e.polishStatus = r.text("polish_status");
    e.createdAt = r.text("created_at");
    e.updatedAt = r.text("updated_at");
    e.deleted = r.boolean("deleted");
    e.dirty = r.boolean("dirty");
    e.seq = r.integer("seq");
    return e;
}

Entry Entry::empty(const QString& entryDate)
{
    // A fresh Mersenne twister per entry: the random part only has to keep two entries begun in
    // the same microsecond apart, not to be unguessable.
    QRandomGenerator random = QRandomGenerator::securelySeeded();
    const quint32 salt = random.generate();
    Entry e;
    // Two hexadecimal numbers joined without padding: 255 microseconds and a salt of 16 give
    // "ff10". The length of an id therefore varies.
    e.id = QString::number(Clock::nowMicros(), 16) + QString::number(salt, 16);
    e.entryDate = entryDate;
    // This reads the clock a second time, so unless the clock is pinned the creation time may be
    // slightly later than the one inside the id.
    e.createdAt = nowTimestamp();
    return e;
}

// The caller has to state the dirty mark each time; fields not set in `changes` keep their values.
Entry Entry::copyWith(bool dirty, const Changes& changes) const
{
    Entry e = *this;
    e.dirty = dirty;
    if (changes.text) {
        e.text = *changes.text;
        // A replacement text counts as whole, so the copy can be written out again. Changing only
        // other fields of a shortened entry leaves it shortened.
        e.textCut = false;
    }
    if (changes.polishStatus) e.polishStatus = *changes.polishStatus;
    if (changes.updatedAt) e.updatedAt = *changes.updatedAt;
    if (changes.deleted) e.deleted = *changes.deleted;
    return e;
}

namespace {

// Where the head of `text` ends. Leading white space and runs of it count for nothing in a
// title or a snippet, so the head ends after enough units that are not white space, and never
// inside a surrogate pair.
qsizetype headEnd(const QString& text)
{
    qsizetype kept = 0, end = 0;
    // With a limit of 3, "  ab cd" ends at 6: the two leading spaces and the one in the middle are
    // passed over uncounted. A text that stays under the limit ends at its full size. U+FEFF is
    // tested by itself because isSpace() does not cover it.
    for (; end < text.size() && kept < Entry::kListedTextUnits; ++end)
        if (!text.at(end).isSpace() && text.at(end) != QChar(0xFEFF)) ++kept;
    if (end < text.size() && text.at(end).isLowSurrogate()) ++end;
    return end;
}

} // namespace

// Applying this twice changes nothing: the head of a head is the same head, and textCut stays set.
// ListedEntry relies on this when it is given an entry that is already shortened.
Entry Entry::listed() const
{
    const qsizetype end = headEnd(text);
    if (end >= text.size()) return *this;
    Entry e = *this;
    e.text = text.left(end);
    e.textCut = true;
    return e;
}

// --- Summary -----------------------------------------------------------------------------

const QStringList& Summary::columns()
{
    // Same contract as Entry::columns(): toRow() fills its values by these positions.
    static const QStringList names{
        QStringLiteral("id"),         QStringLiteral("period_type"), QStringLiteral("period_key"),
        QStringLiteral("start_date"), QStringLiteral("end_date"),    QStringLiteral("title"),
        QStringLiteral("content"),    QStringLiteral("stale"),       QStringLiteral("generated_at"),
        QStringLiteral("updated_at"), QStringLiteral("seq")};
    return names;
}

// The id, the period and its dates are required; a missing stale mark reads as false and a missing
// seq as 0.
Summary Summary::fromJson(const Json& json)
{
    const JsonReader r{json, "summary"};
    Summary s;
    s.id = r.requiredString("id");
    s.periodType = r.requiredString("period_type");
    s.periodKey = r.requiredString("period_key");
    s.startDate = r.requiredString("start_date");
    s.endDate = r.requiredString("end_date");
    s.title = r.string("title");
    s.content = r.string("content");
    s.stale = r.boolean("stale");
    s.generatedAt = r.string("generated_at");
    s.updatedAt = r.string("updated_at");
    s.seq = r.integer("seq");
    return s;
}

namespace {

// The counterpart of requireWholeText(), guarding toJson() and toRow().
void requireWholeContent(const Summary& s)
{
    if (s.contentCut)
        throw std::logic_error("summary " + s.id.toStdString() +
                               " holds only the head of its content");
}

} // namespace

// Cuts by the same rule and limit as entries.
Summary Summary::listed() const
{
    const qsizetype end = headEnd(content);
    if (end >= content.size()) return *this;
    Summary s = *this;
    s.content = content.left(end);
    s.contentCut = true;
    return s;
}

Json Summary::toJson() const
{
    requireWholeContent(*this);
    Json record = Json::object();
    record["id"] = id.toStdString();
    record["period_type"] = periodType.toStdString();
    record["period_key"] = periodKey.toStdString();
    record["start_date"] = startDate.toStdString();
    record["end_date"] = endDate.toStdString();
    record["title"] = title.toStdString();
    record["content"] = content.toStdString();
    record["stale"] = stale;
    record["generated_at"] = generatedAt.toStdString();
    record["updated_at"] = updatedAt.toStdString();
    record["seq"] = seq;
    return record;
}

Row Summary::toRow() const
{
    requireWholeContent(*this);
    return Row(columns(),
               QVariantList{id, periodType, periodKey, startDate, endDate, title, content,
                            qint64(stale ? 1 : 0), generatedAt, updatedAt, seq});
}

Summary Summary::fromRow(const Row& row)
{
    const RowReader r{row, "summary"};
    Summary s;
    s.id = r.text("id");
    s.periodType = r.text("period_type");
    s.periodKey = r.text("period_key");
    s.startDate = r.text("start_date");
    s.endDate = r.text("end_date");
    s.title = r.text("title");
    s.content = r.text("content");
    s.stale = r.boolean("stale");
    s.generatedAt = r.text("generated_at");
    s.updatedAt = r.text("updated_at");
    s.seq = r.integer("seq");
    return s;
}

// --- SyncResult --------------------------------------------------------------------------

SyncResult SyncResult::fromJson(const Json& json)
{
    const JsonReader r{json, "sync answer"};
    const Json& entries = r.array("entries");
    const Json& summaries = r.array("summaries");
    SyncResult result;
    // Required, because integer() would otherwise turn a missing cursor into 0 without any error.
    result.cursor = r.integer("cursor", /*required=*/true);

    // Element conversions check for an object themselves; a failing element fails the answer.
    result.entries.reserve(qsizetype(entries.size()));
    for (const Json& e : entries)
        result.entries.append(Entry::fromJson(e));
    result.summaries.reserve(qsizetype(summaries.size()));
    for (const Json& s : summaries)
        result.summaries.append(Summary::fromJson(s));
    return result;
}

// --- TimelineItem ------------------------------------------------------------------------

TimelineItem TimelineItem::at(const QList<Entry>& list, qsizetype index)
{
    // Keeps the whole list and an index rather than a copy of the element; QList shares its data,
    // so many items over one list stay cheap. The index must lie within the list.
    TimelineItem item;
    item.date = list.at(index).entryDate;
    item.stamp = list.at(index).createdAt;
    item.m_entries = list;
    item.m_index = index;
    return item;
}

TimelineItem TimelineItem::at(const QList<Summary>& list, qsizetype index)
{
    TimelineItem item;
    // A summary is placed by the last day of its period and by when it was generated.
    item.date = list.at(index).endDate;
    item.stamp = list.at(index).generatedAt;
    item.m_summaries = list;
    item.m_index = index;
    return item;
}

TimelineItem TimelineItem::of(const Entry& entry)
{
    return at(QList<Entry>{entry}, 0);
}

TimelineItem TimelineItem::of(const Summary& summary)
{
    return at(QList<Summary>{summary}, 0);
}

TimelineItem TimelineItem::of(const ListedEntry& entry)
{
    // Holds on to the packed entry and copies out only what sorting needs; entry() unpacks the
    // rest if it is asked for.
    TimelineItem item;
    item.date = entry.entryDate().toString();
    item.stamp = entry.createdAt().toString();
    item.m_listed = entry;
    item.m_index = 0;
    return item;
}

// The first call on an item made from a ListedEntry unpacks it into the item's own list, at index
// 0, and later calls return that same entry. The pointer leads into that list, so it is not to be
// kept beyond the item. An item holding a summary gives nullptr.
const Entry* TimelineItem::entry() const
{
    if (m_index < 0) return nullptr;
    if (m_entries.isEmpty() && !m_listed.isNull()) m_entries.append(m_listed.entry());
    return m_entries.isEmpty() ? nullptr : &m_entries.at(m_index);
}

// Orders by code point, returning -1, 0 or 1; a text that is the beginning of another comes first,
// so "ab" sorts before "abc".
int compareText(QStringView a, QStringView b)
{
    const auto [ia, ib] = std::mismatch(a.cbegin(), a.cend(), b.cbegin(), b.cend());
    if (ia == a.cend()) return ib == b.cend() ? 0 : -1;
    if (ib == b.cend()) return 1;
    // UTF-16 puts surrogate pairs (U+10000 and up) below U+E000..U+FFFF; shift both ranges.
    auto rank = [](QChar c) {
        // Surrogates move up to U+F800..U+FFFF and the range from U+E000 moves down to
        // U+D800..U+F7FF. An emoji starting with D83D ranks as F83D, above U+FF01, which ranks as
        // F701.
        const char16_t u = c.unicode();
        return u >= 0xD800 && u <= 0xDFFF ? u + 0x2000 : (u >= 0xE000 ? u - 0x800 : u);
    };
    return rank(*ia) < rank(*ib) ? -1 : 1;
}

// Equal dates and stamps give false both ways round, as a sort predicate must.
bool newerThan(QStringView dateA, QStringView stampA, QStringView dateB, QStringView stampB)
{
    if (const int c = compareText(dateA, dateB)) return c > 0;
    return compareText(stampA, stampB) > 0;
}

// Newest date first, then newest creation time. The id settles ties, so entries with different ids
// have a fixed order.
bool listedBefore(const Entry& a, const Entry& b)
{
    if (const int c = compareText(a.entryDate, b.entryDate)) return c > 0;
    if (const int c = compareText(a.createdAt, b.createdAt)) return c > 0;
    return a.id < b.id;
}

// --- Dates and times ---------------------------------------------------------------------

QString localTimestamp(qint64 microsSinceEpoch)
{
    qint64 millis = microsSinceEpoch / 1000;
    qint64 micros = microsSinceEpoch % 1000;
    // Division truncates towards zero, so -1 gives 0 milliseconds and -1 microsecond; this turns
    // them into -1 and 999, the last microsecond before the epoch.
    if (micros < 0) { // before 1970: keep the sub-millisecond part positive
        micros += 1000;
        millis -= 1;
    }
    const QDateTime local = QDateTime::fromMSecsSinceEpoch(millis, Qt::LocalTime);
    QString text = local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
    // 1234567 microseconds end in ".234567", 1234000 in ".234". The shorter form is a beginning of
    // the longer ones in the same millisecond, so compareText() still puts it first.
    if (micros != 0) text += QStringLiteral("%1").arg(micros, 3, 10, QLatin1Char('0'));
    return text;
}

QString nowTimestamp()
{
    return localTimestamp(Clock::nowMicros());
}

QString todayStr()
{
    const QDate day = today();
    // Month and day are padded to two digits so that dates compared as text fall in calendar
    // order.
    return QStringLiteral("%1-%2-%3")
        .arg(day.year())
        .arg(day.month(), 2, 10, QLatin1Char('0'))
        .arg(day.day(), 2, 10, QLatin1Char('0'));
}

QDate today()
{
    return QDateTime::fromMSecsSinceEpoch(Clock::nowMicros() / 1000, Qt::LocalTime).date();
}

// "2025-03-07T10:00" gives "3月7日 周五". An invalid date gives an empty string, and so does a date
// followed by anything but "T" or a space, such as "2025-03-071".
QString formatDate(const QString& date)
{
    // Only the calendar date matters; a time after it is allowed and ignored.
    QDate d = QDate::fromString(date.left(10), Qt::ISODate);
    if (!d.isValid() ||
        (date.size() > 10 && date.at(10) != QLatin1Char('T') && date.at(10) != QLatin1Char(' ')))
        return QString();
    // dayOfWeek() counts from 1 for Monday, hence the minus one: Friday is 5 and takes the
    // character at index 4.
    static const QString weekdays = QStringLiteral("一二三四五六日");
    return QStringLiteral("%1月%2日 周%3")
        .arg(d.month())
        .arg(d.day())
        .arg(weekdays.at(d.dayOfWeek() - 1));
}

// --- ListedEntry ------------------------------------------------------------------------

namespace {
// Separate bits, combined in Block::flags: a deleted entry with a shortened text holds 1 + 4 = 5.
enum Flag : quint8 {
    Deleted = 1,
    Dirty = 2,
    TextCut = 4,
    UpdatedIsCreated = 8, // the update time is the creation time, kept once
};
} // namespace

// The fixed part; the texts' UTF-16 units follow it in the same allocation.
struct ListedEntry::Block {
    // Starts at 1 for the handle that creates the block. This count is the only part that changes
    // after construction, which is why copies can share the rest without locking.
    std::atomic<int> refs{1};
    quint8 flags = 0;
    qint64 seq = 0;
    // An id of 3 units and a date of 10 give ends 3 and 13, so the date covers units 3 to 12. A
    // text whose end equals the one before it is empty.
    quint32 ends[Fields] = {}; // where each text ends, in units from the first

    // Points just past the header, so it is meaningful only for blocks allocated with room for
    // their texts, as the constructor does.
    const char16_t* units() const { return reinterpret_cast<const char16_t*>(this + 1); }
    char16_t* units() { return reinterpret_cast<char16_t*>(this + 1); }
};

ListedEntry::ListedEntry(const Entry& whole)
{
    const Entry e = whole.listed();
    // With equal stamps the update time is left out of the block and marked by a flag; updatedAt()
    // then answers with the creation time.
    const bool sameStamp = e.updatedAt == e.createdAt;
    // Must follow the order of the Field enum, since ends[] is filled and read by that index. The
    // pointers refer to the local `e`, not to the caller's entry.
    const QString* texts[Fields] = {
        &e.id,   &e.entryDate,    &e.title,     &e.subtitle,
        &e.text, &e.polishStatus, &e.createdAt, sameStamp ? nullptr : &e.updatedAt};
    qsizetype units = 0;
    for (const QString* t : texts)
        if (t) units += t->size();
    // One allocation for header and texts, sized by the sum above. It comes from plain operator
    // new, so the destructor has to end the block's life and free the memory in two steps.
    void* memory = ::operator new(sizeof(Block) + size_t(units) * sizeof(char16_t));
    m_block = new (memory) Block;
    m_block->flags = quint8((e.deleted ? Deleted : 0) | (e.dirty ? Dirty : 0) |
                            (e.textCut ? TextCut : 0) | (sameStamp ? UpdatedIsCreated : 0));
    m_block->seq = e.seq;
    char16_t* out = m_block->units();
    quint32 end = 0;
    for (int f = 0; f < Fields; ++f) {
        if (const QString* t = texts[f]) {
            std::memcpy(out + end, t->utf16(), size_t(t->size()) * sizeof(char16_t));
            end += quint32(t->size());
        }
        // Written for a left-out text as well: its end repeats the previous one, which makes the
        // field empty and keeps later offsets right.
        m_block->ends[f] = end;
    }
}

ListedEntry::ListedEntry(const ListedEntry& other) noexcept : m_block(other.m_block)
{
    // Relaxed order is enough, because `other` already holds a reference that keeps the block
    // alive.
    if (m_block) m_block->refs.fetch_add(1, std::memory_order_relaxed);
}

ListedEntry& ListedEntry::operator=(const ListedEntry& other) noexcept
{
    // Taking the new reference before dropping the old one makes self-assignment harmless; the old
    // block is released when `copy` goes out of scope.
    ListedEntry copy(other);
    std::swap(m_block, copy.m_block);
    return *this;
}

ListedEntry& ListedEntry::operator=(ListedEntry&& other) noexcept
{
    // The source is left null. Moving an entry onto itself empties it for a moment, and the swap
    // gives the block back.
    ListedEntry taken(std::move(other));
    std::swap(m_block, taken.m_block);
    return *this;
}

ListedEntry::~ListedEntry()
{
    // fetch_sub() returns the count before the decrement, so 1 means this was the last handle. The
    // acquire and release order makes other threads' use of the block finish before it is freed.
    if (m_block && m_block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_block->~Block();
        ::operator delete(m_block);
    }
}

// The view points into the block and stays valid only while some handle holds that block. A null
// entry gives empty views.
QStringView ListedEntry::field(Field f) const
{
    if (!m_block) return {};
    const quint32 start = f == 0 ? 0 : m_block->ends[f - 1];
    return QStringView(m_block->units() + start, qsizetype(m_block->ends[f] - start));
}

QStringView ListedEntry::updatedAt() const
{
    return m_block && (m_block->flags & UpdatedIsCreated) ? createdAt() : field(UpdatedAt);
}

bool ListedEntry::deleted() const
{
    return m_block && (m_block->flags & Deleted);
}

bool ListedEntry::dirty() const
{
    return m_block && (m_block->flags & Dirty);
}

bool ListedEntry::textCut() const
{
    return m_block && (m_block->flags & TextCut);
}

qint64 ListedEntry::seq() const
{
    return m_block ? m_block->seq : 0;
}

bool ListedEntry::holdsWords() const
{
    return !title().isEmpty() || !subtitle().isEmpty() || !text().isEmpty();
}

Entry ListedEntry::entry() const
{
    Entry e;
    if (!m_block) return e;
    e.id = id().toString();
    e.entryDate = entryDate().toString();
    e.title = title().toString();
    e.subtitle = subtitle().toString();
    e.text = text().toString();
    e.polishStatus = polishStatus().toString();
    e.createdAt = createdAt().toString();
    // Reuses the creation time's QString, which shares its data, instead of allocating the same
    // text twice.
    e.updatedAt = (m_block->flags & UpdatedIsCreated) ? e.createdAt : updatedAt().toString();
    e.deleted = deleted();
    e.dirty = dirty();
    e.seq = seq();
    e.textCut = textCut();
    return e;
}

bool operator==(const ListedEntry& a, const ListedEntry& b)
{
    // Copies that share a block are equal without comparing texts; this also covers two null
    // entries. A null entry differs from a packed one even if the packed one is empty.
    if (a.m_block == b.m_block) return true;
    if (a.isNull() || b.isNull()) return false;
    return a.id() == b.id() && a.entryDate() == b.entryDate() && a.title() == b.title() &&
           a.subtitle() == b.subtitle() && a.text() == b.text() &&
           a.polishStatus() == b.polishStatus() && a.createdAt() == b.createdAt() &&
           a.updatedAt() == b.updatedAt() && a.deleted() == b.deleted() && a.dirty() == b.dirty() &&
           a.seq() == b.seq() && a.textCut() == b.textCut();
}

// Has to agree with the Entry overload above, or packed and unpacked lists would sort differently.
// It compares views, so no Entry is built.
bool listedBefore(const ListedEntry& a, const ListedEntry& b)
{
    if (const int c = compareText(a.entryDate(), b.entryDate())) return c > 0;
    if (const int c = compareText(a.createdAt(), b.createdAt())) return c > 0;
    return a.id() < b.id();
}

// Builds a new Entry at each dereference; a loop that needs only a field or two is cheaper through
// row().
Entry ListedEntries::const_iterator::operator*() const
{
    return m_at->entry();
}

Entry ListedEntries::at(qsizetype i) const
{
    return m_rows.at(i).entry();
}

Entry ListedEntries::operator[](qsizetype i) const
{
    return at(i);
}

Entry ListedEntries::first() const
{
    return at(0);
}

// A negative index gives the empty entry as well.
Entry ListedEntries::value(qsizetype i) const
{
    return i >= 0 && i < m_rows.size() ? at(i) : Entry();
}

// Copies handles, not texts: the part shares its blocks with this list. A length of -1 runs to the
// end.
ListedEntries ListedEntries::mid(qsizetype pos, qsizetype length) const
{
    return ListedEntries(m_rows.mid(pos, length));
}

// Unpacks each row, so the result takes the full memory of Entry values; long texts are still only
// their heads, marked by textCut.
ListedEntries::operator QList<Entry>() const
{
    QList<Entry> out;
    out.reserve(m_rows.size());
    for (const ListedEntry& row : m_rows)
        out.append(row.entry());
    return out;
}

bool operator==(const ListedEntries& a, const QList<Entry>& b)
{
    // Sizes are compared first, since each step of the loop has to unpack an entry.
    if (a.size() != b.size()) return false;
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(a.at(i) == b.at(i))) return false;
    return true;
}

} // namespace velloria
