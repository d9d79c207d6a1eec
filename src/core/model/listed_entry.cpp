/*
 * Packs an entry into one heap block and reads it back as views or as a new Entry. The constructor
 * lays the texts end to end behind the fixed part and notes where each ends; field() turns those
 * ends back into a start and a length. Copies share the block, and after construction only its
 * reference count changes. ListedEntries keeps a list of such handles and builds an Entry each
 * time an element is read by value.
 */
#include "core/model/listed_entry.h"

#include "core/model/models.h"

#include <atomic>
#include <cstring>
#include <new>

namespace velloria {

namespace {
// One bit each, so a dirty entry with a cut text stores 2 + 4 = 6.
enum Flag : quint8 {
    Deleted = 1,
    Dirty = 2,
    TextCut = 4,
    UpdatedIsCreated = 8, // the update time is the creation time, kept once
};
} // namespace

// The fixed part; the texts' UTF-16 units follow it in the same allocation.
struct ListedEntry::Block {
    // Starts at one for the handle whose constructor makes the block.
    std::atomic<int> refs{1};
    quint8 flags = 0;
    qint64 seq = 0;
    quint32 ends[Fields] = {}; // where each text ends, in units from the first

    // this + 1 is the first byte after the fixed part, which is aligned strictly enough for
    // char16_t.
    const char16_t* units() const { return reinterpret_cast<const char16_t*>(this + 1); }
    char16_t* units() { return reinterpret_cast<char16_t*>(this + 1); }
};

ListedEntry::ListedEntry(const Entry& whole)
{
    const Entry e = whole.listed();
    const bool sameStamp = e.updatedAt == e.createdAt;
    // Must follow the order of Field, since field() finds a text by its index. The pointers lead
    // into e, which lives until the copying is done.
    const QString* texts[Fields] = {
        &e.id,   &e.entryDate,    &e.title,     &e.subtitle,
        &e.text, &e.polishStatus, &e.createdAt, sameStamp ? nullptr : &e.updatedAt};
    qsizetype units = 0;
    for (const QString* t : texts)
        if (t) units += t->size();
    void* memory = ::operator new(sizeof(Block) + size_t(units) * sizeof(char16_t));
    m_block = new (memory) Block;
    m_block->flags = quint8((e.deleted ? Deleted : 0) | (e.dirty ? Dirty : 0) |
                            (e.textCut ? TextCut : 0) | (sameStamp ? UpdatedIsCreated : 0));
    m_block->seq = e.seq;
    char16_t* out = m_block->units();
    quint32 end = 0;
    // With an id of 3 units, a date of 10 and no title, ends begins 3, 13, 13: an empty text
    // repeats the end before it, and so does an update time that is not stored.
    for (int f = 0; f < Fields; ++f) {
        if (const QString* t = texts[f]) {
            std::memcpy(out + end, t->utf16(), size_t(t->size()) * sizeof(char16_t));
            end += quint32(t->size());
        }
        m_block->ends[f] = end;
    }
}

ListedEntry::ListedEntry(const ListedEntry& other) noexcept : m_block(other.m_block)
{
    // Relaxed is enough: other already holds a reference, so the count cannot fall to zero
    // meanwhile.
    if (m_block) m_block->refs.fetch_add(1, std::memory_order_relaxed);
}

ListedEntry& ListedEntry::operator=(const ListedEntry& other) noexcept
{
    // The old block leaves with copy at the end of the scope, which also makes self-assignment
    // harmless.
    ListedEntry copy(other);
    std::swap(m_block, copy.m_block);
    return *this;
}

ListedEntry& ListedEntry::operator=(ListedEntry&& other) noexcept
{
    ListedEntry taken(std::move(other));
    std::swap(m_block, taken.m_block);
    return *this;
}

ListedEntry::~ListedEntry()
{
    // fetch_sub gives the count before the drop, so 1 means this was the last handle. The acquire
    // and release order puts other threads' reads of the block before its end.
    if (m_block && m_block->refs.fetch_sub(1, std::memory_order_acq_rel) == 1) {
        m_block->~Block();
        ::operator delete(m_block);
    }
}

QStringView ListedEntry::field(Field f) const
{
    if (!m_block) return {};
    const quint32 start = f == 0 ? 0 : m_block->ends[f - 1];
    return QStringView(m_block->units() + start, qsizetype(m_block->ends[f] - start));
}

QStringView ListedEntry::updatedAt() const
{
    // With the flag set the UpdatedAt field is empty, so the creation time answers for it. A null
    // handle gives an empty view.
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
    // Assigning the QString shares its data, where a second toString() would allocate again.
    e.updatedAt = (m_block->flags & UpdatedIsCreated) ? e.createdAt : updatedAt().toString();
    e.deleted = deleted();
    e.dirty = dirty();
    e.seq = seq();
    e.textCut = textCut();
    return e;
}

bool operator==(const ListedEntry& a, const ListedEntry& b)
{
    // Copies of one entry are settled here without reading a text, and so are two null handles.
    if (a.m_block == b.m_block) return true;
    if (a.isNull() || b.isNull()) return false;
    return a.id() == b.id() && a.entryDate() == b.entryDate() && a.title() == b.title() &&
           a.subtitle() == b.subtitle() && a.text() == b.text() &&
           a.polishStatus() == b.polishStatus() && a.createdAt() == b.createdAt() &&
           a.updatedAt() == b.updatedAt() && a.deleted() == b.deleted() && a.dirty() == b.dirty() &&
           a.seq() == b.seq() && a.textCut() == b.textCut();
}

bool listedBefore(const ListedEntry& a, const ListedEntry& b)
{
    // Later dates and later creation times come first; ids, in ascending order, only settle ties.
    if (const int c = compareText(a.entryDate(), b.entryDate())) return c > 0;
    if (const int c = compareText(a.createdAt(), b.createdAt())) return c > 0;
    return a.id() < b.id();
}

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

Entry ListedEntries::value(qsizetype i) const
{
    return i >= 0 && i < m_rows.size() ? at(i) : Entry();
}

ListedEntries ListedEntries::mid(qsizetype pos, qsizetype length) const
{
    // Copies handles, not texts: the new list shares the blocks of the old one.
    return ListedEntries(m_rows.mid(pos, length));
}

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
    if (a.size() != b.size()) return false;
    // Each round unpacks an Entry for the comparison, so the size test above spares that work for
    // lists of different lengths.
    for (qsizetype i = 0; i < a.size(); ++i)
        if (!(a.at(i) == b.at(i))) return false;
    return true;
}

} // namespace velloria
