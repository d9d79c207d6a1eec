#pragma once

#include <QList>
#include <QStringView>
#include <QtGlobal>

#include <utility>

namespace velloria {

struct Entry;

// One entry as lists hold it (Entry::listed(): the text cut to its head), packed in a single
// block of memory: its texts lie side by side in UTF-16 and are read as views, and an Entry with
// QStrings of its own is made only when asked. A large diary stays in memory at about a fifth of
// what Entry values cost (one allocation and no QString headers per entry); copies share the
// block through a reference count.
class ListedEntry {
public:
    ListedEntry() = default;
    // `entry` as lists hold it: a long text is cut to its head.
    explicit ListedEntry(const Entry& entry);
    ListedEntry(const ListedEntry& other) noexcept;
    ListedEntry(ListedEntry&& other) noexcept : m_block(std::exchange(other.m_block, nullptr)) {}
    ListedEntry& operator=(const ListedEntry& other) noexcept;
    ListedEntry& operator=(ListedEntry&& other) noexcept;
    ~ListedEntry();

    bool isNull() const { return m_block == nullptr; }

    QStringView id() const { return field(Id); }
    QStringView entryDate() const { return field(EntryDate); }
    QStringView title() const { return field(Title); }
    QStringView subtitle() const { return field(Subtitle); }
    QStringView text() const { return field(Text); }
    QStringView polishStatus() const { return field(PolishStatus); }
    QStringView createdAt() const { return field(CreatedAt); }
    QStringView updatedAt() const;
    bool deleted() const;
    bool dirty() const;
    bool textCut() const;
    qint64 seq() const;
    // Whether it shows words: a title, a subtitle or a text.
    bool holdsWords() const;

    // The entry with QStrings of its own, as Entry::listed() gives it.
    Entry entry() const;

    friend bool operator==(const ListedEntry& a, const ListedEntry& b);

private:
    enum Field { Id, EntryDate, Title, Subtitle, Text, PolishStatus, CreatedAt, UpdatedAt, Fields };
    struct Block;
    QStringView field(Field f) const;
    Block* m_block = nullptr;
};

} // namespace velloria
Q_DECLARE_TYPEINFO(velloria::ListedEntry, Q_RELOCATABLE_TYPE); // one pointer
namespace velloria {

// The list's order (listedBefore) of packed entries.
bool listedBefore(const ListedEntry& a, const ListedEntry& b);

// Entries as a list shows them, in its order, each packed (ListedEntry). Reads by index give
// Entry values made on demand (at, first, value, [], a QList<Entry> by conversion); row() and
// iteration give the packed entries themselves. Copies share the list.
class ListedEntries {
public:
    ListedEntries() = default;
    explicit ListedEntries(QList<ListedEntry> rows) : m_rows(std::move(rows)) {}

    qsizetype size() const { return m_rows.size(); }
    bool isEmpty() const { return m_rows.isEmpty(); }
    const ListedEntry& row(qsizetype i) const { return m_rows.at(i); }
    const QList<ListedEntry>& rows() const { return m_rows; }
    // Where the rows lie: the same for copies that share them.
    const ListedEntry* constData() const { return m_rows.constData(); }
    Entry at(qsizetype i) const;
    Entry operator[](qsizetype i) const;
    Entry first() const;
    // The entry at `i`, or an empty entry past the end.
    Entry value(qsizetype i) const;
    ListedEntries mid(qsizetype pos, qsizetype length = -1) const;
    operator QList<Entry>() const; // NOLINT: read as the list of entries it stands for

    QList<ListedEntry>::const_iterator begin() const { return m_rows.cbegin(); }
    QList<ListedEntry>::const_iterator end() const { return m_rows.cend(); }
    QList<ListedEntry>::const_iterator cbegin() const { return m_rows.cbegin(); }
    QList<ListedEntry>::const_iterator cend() const { return m_rows.cend(); }

    void insert(qsizetype i, ListedEntry row) { m_rows.insert(i, std::move(row)); }
    void remove(qsizetype i) { m_rows.remove(i); }
    void replace(qsizetype i, ListedEntry row) { m_rows[i] = std::move(row); }

    friend bool operator==(const ListedEntries& a, const ListedEntries& b)
    {
        return a.m_rows == b.m_rows;
    }
    friend bool operator==(const ListedEntries& a, const QList<Entry>& b);

private:
    QList<ListedEntry> m_rows;
};

} // namespace velloria
