#include "core/sync.h"

#include <QHash>
#include <QPair>
#include <QSet>

namespace velloria {

namespace {

// A run never lets the server's copy replace a row the user changed while it waited: the row it
// sent must still be there, unchanged, or the user's newer save stays, dirty, for the next run.
void storeConfirmed(LocalDb& db, const Entry& sent, const Entry& confirmed)
{
    if (db.entryById(sent.id) == sent)
        db.upsertEntry(confirmed.copyWith(false));
}

// A pulled copy is stored unless the local row has changes the server has not confirmed yet,
// or is already newer (another run stored a later copy while this one waited).
// A deletion made here is never undone by the server: an entry the user deleted can come back
// alive only through a stale upload of an overlapping run (answered 404 first, then re-created
// by that upload), so the tombstone becomes dirty again and the deletion goes out once more.
void storePulled(LocalDb& db, const Entry& pulled)
{
    if (const auto local = db.entryById(pulled.id)) {
        if (local->dirty || local->seq > pulled.seq)
            return;
        if (local->deleted && !pulled.deleted) {
            db.upsertEntry(local->copyWith(true));
            return;
        }
    }
    db.upsertEntry(pulled.copyWith(false));
}

// Pulled summaries are stored in the order given, each unless the stored summary of its period
// is already newer: an overlapping run that started later may have stored a later copy first.
void storePulled(LocalDb& db, const QList<Summary>& pulled)
{
    if (pulled.isEmpty())
        return;
    QHash<QPair<QString, QString>, qint64> stored;
    for (const Summary& s : db.allSummaries())
        stored.insert({s.periodType, s.periodKey}, s.seq);
    for (const Summary& summary : pulled) {
        const QPair<QString, QString> period{summary.periodType, summary.periodKey};
        if (const auto it = stored.constFind(period); it != stored.cend() && *it > summary.seq)
            continue;
        db.upsertSummary(summary);
        stored.insert(period, summary.seq);
    }
}

// Entries being pushed right now, by any run. Two uploads of one entry in flight at once can
// reach the server in the wrong order and leave the older text there, so a run skips an entry
// that another run is sending; it stays dirty and goes out with a later run.
class PushClaim {
public:
    PushClaim(const LocalDb* db, const QString& id) : m_key(db, id)
    {
        m_owned = !claims().contains(m_key);
        if (m_owned)
            claims().insert(m_key);
    }
    ~PushClaim()
    {
        if (m_owned)
            claims().remove(m_key);
    }
    PushClaim(const PushClaim&) = delete;
    PushClaim& operator=(const PushClaim&) = delete;
    bool owned() const { return m_owned; }

private:
    static QSet<QPair<const LocalDb*, QString>>& claims()
    {
        static QSet<QPair<const LocalDb*, QString>> set; // the interface thread only
        return set;
    }
    QPair<const LocalDb*, QString> m_key;
    bool m_owned = false;
};

} // namespace

SyncService::SyncService(std::shared_ptr<LocalDb> db, std::shared_ptr<ApiClient> api)
    : m_db(std::move(db)), m_api(std::move(api))
{
}

QCoro::Task<> SyncService::syncNow()
{
    auto self = shared_from_this();

    // 1. What is waiting to go out.
    const QList<Entry> dirty = m_db->dirtyEntries();

    // 2. Push them one at a time, each as it stands now: an overlapping run may have settled it,
    // or the user changed it, since the list was read.
    for (const Entry& listed : dirty) {
        const std::optional<Entry> current = m_db->entryById(listed.id);
        if (!current || !current->dirty)
            continue;
        const PushClaim claim(m_db.get(), listed.id);
        if (!claim.owned())
            continue;
        const Entry entry = *current;
        if (entry.deleted) {
            try {
                co_await m_api->deleteEntry(entry.id);
            } catch (const ApiError& e) {
                if (e.status != 404) // the server never had it: nothing to delete
                    throw;
            }
            storeConfirmed(*m_db, entry, entry);
        } else {
            const Entry stored = co_await m_api->putEntry(entry);
            storeConfirmed(*m_db, entry, stored);
        }
    }

    // 3. Where the last pull ended, read after the push.
    const qint64 since = m_db->cursor();

    // 4. Everything that changed on the server since then.
    const SyncResult result = co_await m_api->sync(since);

    // 5 and 6. Store it in the order given.
    for (const Entry& entry : result.entries)
        storePulled(*m_db, entry);
    storePulled(*m_db, result.summaries);

    // 7. Last: the cursor covers only records that are stored.
    m_db->setCursor(result.cursor);
}

} // namespace velloria
