#pragma once

#include "core/model/models.h"

#include <QHash>
#include <QList>

#include <map>
#include <optional>
#include <set>

namespace velloria {

// Key of the visible list: entry_date DESC, created_at DESC, then id for a stable order of ties.
struct ListKey {
    QString entryDate, createdAt, id;

    bool operator<(const ListKey& o) const
    {
        if (const int c = compareText(entryDate, o.entryDate)) return c > 0;
        if (const int c = compareText(createdAt, o.createdAt)) return c > 0;
        return id < o.id;
    }
    static ListKey of(const Entry& e) { return {e.entryDate, e.createdAt, e.id}; }
};

// The entries table held in memory, each text cut to its head (Entry::listed()). LocalDb is the
// only writer of its file, so after one read at open every write updates both, and the entry
// reads never scan the table: a sorted scan of a large diary takes SQLite hundreds of
// milliseconds, far too long on the interface thread. A whole text is a point read by key.

class EntryMirror {
public:
    void put(const Entry& whole)
    {
        const Entry e = whole.listed();
        if (const auto old = m_byId.constFind(e.id); old != m_byId.cend()) {
            if (!old->entry.deleted) m_visible.erase(ListKey::of(old->entry));
            m_dirty.erase(old->writeNo);
        }
        const quint64 writeNo = ++m_writes;
        m_byId.insert(e.id, {e, writeNo});
        if (!e.deleted) m_visible.insert(ListKey::of(e));
        if (e.dirty) m_dirty.emplace(writeNo, e.id);
        m_list.reset();
    }

    void clear() { *this = EntryMirror(); }

    std::optional<Entry> byId(const QString& id) const
    {
        const auto it = m_byId.constFind(id);
        return it == m_byId.cend() ? std::nullopt : std::optional<Entry>(it->entry);
    }

    // Dirty entries in the order they were written, as a table scan would return them.
    QList<Entry> dirty() const
    {
        QList<Entry> out;
        out.reserve(qsizetype(m_dirty.size()));
        for (const auto& [writeNo, id] : m_dirty)
            out.append(m_byId.value(id).entry);
        return out;
    }

    bool contains(const QString& id) const { return m_byId.contains(id); }

    // Built once per change and shared by every caller until the next change.
    QList<Entry> visible()
    {
        if (!m_list) {
            QList<Entry> out;
            out.reserve(qsizetype(m_visible.size()));
            for (const ListKey& key : m_visible)
                out.append(m_byId.value(key.id).entry);
            m_list = std::move(out);
        }
        return *m_list;
    }

private:
    struct Stored {
        Entry entry;
        quint64 writeNo;
    };
    // Each entry is held once, by id; the orders keep only keys.
    QHash<QString, Stored> m_byId;
    std::set<ListKey> m_visible;
    std::map<quint64, QString> m_dirty;
    std::optional<QList<Entry>> m_list;
    quint64 m_writes = 0;
};

} // namespace velloria
