#pragma once

#include "core/model/models.h"

#include <QHash>
#include <QList>

#include <algorithm>
#include <map>

namespace velloria {

// The entries table held in memory, each packed as a list shows it (ListedEntry: the text cut to
// its head). LocalDb is the only writer of its file, so after one read at open every write
// updates both, and the entry reads never scan the table: a sorted scan of a large diary takes
// SQLite hundreds of milliseconds, far too long on the interface thread. A whole text is a point
// read by key.
class EntryMirror {
public:
    EntryMirror() = default;
    // The table as read, in its order (the order of its writes). Sorts once: quick on a worker.
    explicit EntryMirror(const QList<ListedEntry>& table)
    {
        m_byId.reserve(table.size());
        for (const ListedEntry& e : table) {
            forget(e.id());
            add(e);
        }
        m_visible.clear();
        for (const ListedEntry& e : std::as_const(m_byId))
            if (!e.deleted()) m_visible.append(e);
        std::sort(m_visible.begin(), m_visible.end(),
                  [](const ListedEntry& a, const ListedEntry& b) { return listedBefore(a, b); });
    }

    void put(const Entry& whole) { put(ListedEntry(whole)); }
    void put(const ListedEntry& e)
    {
        if (const ListedEntry old = byId(e.id()); !old.isNull() && !old.deleted())
            m_visible.remove(placeOf(old));
        forget(e.id());
        if (!e.deleted()) m_visible.insert(placeOf(e), e);
        add(e);
    }

    void clear() { *this = EntryMirror(); }

    // The entry with `id`; a null one when the table has none.
    ListedEntry byId(QStringView id) const
    {
        const auto it = m_byId.constFind(id);
        return it == m_byId.cend() ? ListedEntry() : *it;
    }

    // Dirty entries in the order they were written, as a table scan would return them.
    QList<ListedEntry> dirty() const
    {
        QList<ListedEntry> out;
        out.reserve(qsizetype(m_dirty.size()));
        for (const auto& [writeNo, e] : m_dirty)
            out.append(e);
        return out;
    }

    // Deleted entries that still show words (kept by an older version, or a restored copy).
    QList<ListedEntry> deletedWithWords() const
    {
        QList<ListedEntry> out;
        for (const ListedEntry& e : m_byId)
            if (e.deleted() && e.holdsWords()) out.append(e);
        return out;
    }

    bool contains(QStringView id) const { return m_byId.contains(id); }

    // Entries not deleted, in listedBefore() order; shared until the next change.
    ListedEntries visible() const { return ListedEntries(m_visible); }

private:
    void add(const ListedEntry& e)
    {
        if (e.dirty()) {
            const quint64 writeNo = ++m_writes;
            m_dirty.emplace(writeNo, e);
            m_dirtyAt.insert(e.id(), writeNo);
        }
        m_byId.insert(e.id(), e);
    }
    // Drops the entry with `id` from the maps (each key is a view into the entry it holds).
    void forget(QStringView id)
    {
        if (const auto at = m_dirtyAt.constFind(id); at != m_dirtyAt.cend()) {
            const quint64 writeNo = *at;
            m_dirtyAt.erase(at);
            m_dirty.erase(writeNo);
        }
        if (const auto old = m_byId.constFind(id); old != m_byId.cend()) m_byId.erase(old);
    }
    qsizetype placeOf(const ListedEntry& e) const
    {
        return std::lower_bound(
                   m_visible.cbegin(), m_visible.cend(), e,
                   [](const ListedEntry& a, const ListedEntry& b) { return listedBefore(a, b); }) -
               m_visible.cbegin();
    }

    // Each entry is held once, by id (a view into the entry); the orders share it.
    QHash<QStringView, ListedEntry> m_byId;
    QList<ListedEntry> m_visible;
    // Dirty entries by the number of their write, and that number by id.
    std::map<quint64, ListedEntry> m_dirty;
    QHash<QStringView, quint64> m_dirtyAt;
    quint64 m_writes = 0;
};

} // namespace velloria
