#pragma once

#include <QList>
#include <QStringView>
#include <QtGlobal>

#include <compare>
#include <iterator>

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

// Entries as a list shows them, in its order, each packed (ListedEntry). Reads and iteration
// give Entry values made on demand (at, first, value, [], a QList<Entry> by conversion); row()
// and rows() give the packed entries themselves. Copies share the list.
class ListedEntries {
public:
    // Walks the list giving an Entry for each packed entry.
    class const_iterator {
    public:
        using iterator_category = std::input_iterator_tag;
        using iterator_concept = std::random_access_iterator_tag;
        using value_type = Entry;
        using difference_type = qsizetype;
        using pointer = void;
        using reference = Entry;

        const_iterator() = default;
        explicit const_iterator(QList<ListedEntry>::const_iterator at) : m_at(at) {}
        Entry operator*() const;
        const ListedEntry& row() const { return *m_at; }
        const_iterator& operator++() { return ++m_at, *this; }
        const_iterator operator++(int) { return const_iterator(m_at++); }
        const_iterator& operator--() { return --m_at, *this; }
        const_iterator operator--(int) { return const_iterator(m_at--); }
        const_iterator& operator+=(difference_type n) { return m_at += n, *this; }
        const_iterator& operator-=(difference_type n) { return m_at -= n, *this; }
        friend const_iterator operator+(const_iterator i, difference_type n) { return i += n; }
        friend const_iterator operator+(difference_type n, const_iterator i) { return i += n; }
        friend const_iterator operator-(const_iterator i, difference_type n) { return i -= n; }
        friend difference_type operator-(const_iterator a, const_iterator b)
        {
            return a.m_at - b.m_at;
        }
        friend bool operator==(const_iterator a, const_iterator b) { return a.m_at == b.m_at; }
        friend auto operator<=>(const_iterator a, const_iterator b)
        {
            return (a.m_at - b.m_at) <=> 0;
        }

    private:
        QList<ListedEntry>::const_iterator m_at;
    };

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

    const_iterator begin() const { return const_iterator(m_rows.cbegin()); }
    const_iterator end() const { return const_iterator(m_rows.cend()); }
    const_iterator cbegin() const { return begin(); }
    const_iterator cend() const { return end(); }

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
