#pragma once

#include "core/model/listed_entry.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <optional>
#include <stdexcept>

namespace velloria {

// JSON as the server speaks it. nlohmann::json keeps integer literals apart from 1.0 or 1e3
// and keeps 64-bit integers exact, which the strict record conversions rely on.
using Json = nlohmann::ordered_json;

// A value of the wrong JSON or column type, or a required key that is missing or null.
// Raised by the record conversions; callers tell it apart from network and database errors.
class TypeError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// One database row: column name to value, in the table's column order. A NULL column holds an
// invalid QVariant.
class Row {
public:
    Row() = default;
    Row(QStringList columns, QVariantList values);

    // The value of `column`; an invalid QVariant when the row has no such column. `hint` is
    // where the column is expected, which saves the search when rows come in table order.
    QVariant value(QLatin1StringView column, qsizetype hint = -1) const;
    QVariant value(const QString& column) const;
    const QStringList& columns() const { return m_columns; }
    const QVariantList& values() const { return m_values; }
    void set(const QString& column, const QVariant& value);

private:
    QStringList m_columns;
    QVariantList m_values;
};

// The fields a copy of an Entry may replace; a field left empty is copied unchanged.
struct EntryChanges {
    std::optional<QString> text = std::nullopt;
    std::optional<QString> polishStatus = std::nullopt;
    std::optional<QString> updatedAt = std::nullopt;
    std::optional<bool> deleted = std::nullopt;
};

struct Entry {
    QString id;
    QString entryDate;
    QString title;
    QString subtitle;
    QString text;
    QString polishStatus = QStringLiteral("pending");
    QString createdAt;
    QString updatedAt;
    bool deleted = false;
    bool dirty = false;
    qint64 seq = 0;
    // The text is only its head (listed()): enough for a list's title and snippet, never
    // stored or sent. A page reads the whole entry by id.
    bool textCut = false;

    using Changes = EntryChanges;

    static Entry fromJson(const Json& json);
    static Entry fromRow(const Row& row);
    static Entry empty(const QString& entryDate);

    // These refuse an entry whose text is cut (std::logic_error): it would lose words.
    Json toServerJson() const;
    // The whole record in the form fromJson() reads (all but `dirty`).
    Json toJson() const;
    Row toRow() const;
    // A copy given a new text is whole again.
    Entry copyWith(bool dirty, const Changes& changes = {}) const;
    // The entry as a list keeps it in memory: the text cut after its first
    // kListedTextUnits units that are not white space, which is more than the first line and
    // the one-line snippet a list shows of it.
    Entry listed() const;
    static constexpr qsizetype kListedTextUnits = 64;

    static const QStringList& columns();
    bool operator==(const Entry&) const = default;
};
} // namespace velloria
Q_DECLARE_TYPEINFO(velloria::Entry, Q_RELOCATABLE_TYPE); // lists of entries move by memmove
namespace velloria {

struct Summary {
    QString id;
    QString periodType;
    QString periodKey;
    QString startDate;
    QString endDate;
    QString title;
    QString content;
    QString generatedAt;
    QString updatedAt;
    bool stale = false;
    qint64 seq = 0;
    // The content is only its head (listed()): the timeline shows a summary's title and period,
    // never its content; the summary page has it whole.
    bool contentCut = false;

    static Summary fromJson(const Json& json);
    static Summary fromRow(const Row& row);
    // These refuse a summary whose content is cut (std::logic_error): it would lose words.
    // The whole record in the form fromJson() reads.
    Json toJson() const;
    Row toRow() const;
    // The summary as a list keeps it in memory: the content cut as Entry::listed() cuts a text.
    Summary listed() const;

    static const QStringList& columns();
    bool operator==(const Summary&) const = default;
};

struct SyncResult {
    QList<Entry> entries;
    QList<Summary> summaries;
    qint64 cursor = 0;

    static SyncResult fromJson(const Json& json);
};

// One row of the timeline: an entry or a summary, placed by date and stamp. An item shares the
// list its record comes from (one reference count, no copy of the record), or the packed entry
// it shows, so a timeline of a hundred thousand rows is cheap to build; the record stays valid
// as long as the item lives.
class TimelineItem {
public:
    QString date;  // the entry's date, or the summary's end date
    QString stamp; // the entry's creation time, or the summary's generation time

    // The entry, or nullptr for a summary row. A packed entry is unpacked at the first call.
    const Entry* entry() const;
    // The summary, or nullptr for an entry row.
    const Summary* summary() const
    {
        return m_index >= 0 && !m_summaries.isEmpty() ? &m_summaries.at(m_index) : nullptr;
    }

    static TimelineItem of(const Entry& entry);
    static TimelineItem of(const Summary& summary);
    static TimelineItem of(const ListedEntry& entry);
    // The row of `list[index]`, sharing the list.
    static TimelineItem at(const QList<Entry>& list, qsizetype index);
    static TimelineItem at(const QList<Summary>& list, qsizetype index);

private:
    mutable QList<Entry> m_entries; // or the packed entry's, once unpacked
    ListedEntry m_listed;
    QList<Summary> m_summaries;
    qsizetype m_index = -1;
};

// Compares texts by code point, as SQLite's BINARY collation orders UTF-8 text: <0, 0 or >0.
int compareText(QStringView a, QStringView b);
// The order of the diary's list of entries: newest entry date first, then newest created, then
// by id.
bool listedBefore(const Entry& a, const Entry& b);
// The timeline's order of a date and a stamp (an entry's date and creation time, a summary's
// end date and generation time): true when `a` comes first, newest first.
bool newerThan(QStringView dateA, QStringView stampA, QStringView dateB, QStringView stampB);

// Today's local date as YYYY-MM-DD, and as a date.
QString todayStr();
QDate today();
// The label of a YYYY-MM-DD date, such as "11月10日 周二"; empty for a text that is not a date.
QString formatDate(const QString& date);
// A local ISO 8601 timestamp without zone: milliseconds always, microseconds when not zero.
QString localTimestamp(qint64 microsSinceEpoch);
// localTimestamp of the clock's now.
QString nowTimestamp();

} // namespace velloria
