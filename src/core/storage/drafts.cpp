/*
 * Keeps each account's drafts and open page in memory and copies every change to a small SQLite
 * file on a worker thread. Reads are answered from the maps; a change updates its map first, then
 * queues a closure that makes the same change in the file. The worker takes whatever is queued and
 * writes it as one transaction. The maps have no lock and belong to the thread that uses the
 * store, while the mutex covers what both threads touch. The file is loaded before a worker can
 * exist, and destruction waits until the queue is drained.
 */
#include "core/storage/drafts.h"

#include "core/model/models.h"
#include "core/storage/sqlite_file.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QJsonDocument>
#include <QJsonObject>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace velloria {

namespace {

constexpr int kSchemaVersion = 1;

// A NULL column comes back as an empty string, so callers that must tell the two apart test
// isNull() first.
QString text(const SQLite::Column& c)
{
    return QString::fromUtf8(c.getText());
}

// The kind names and keys are the stored format and must match pageFromJson(): after a rename,
// pages already in the file would be dropped or lose fields at the next load.
QString pageToJson(const OpenPage& page)
{
    QJsonObject o;
    switch (page.kind) {
    case OpenPage::Kind::Entry:
        o["kind"] = QStringLiteral("entry");
        break;
    case OpenPage::Kind::Summary:
        o["kind"] = QStringLiteral("summary");
        break;
    case OpenPage::Kind::Settings:
        o["kind"] = QStringLiteral("settings");
        break;
    case OpenPage::Kind::Calendar:
        o["kind"] = QStringLiteral("calendar");
        // Written for the calendar alone; for the other kinds the key is absent and reads back as
        // an empty day.
        o["day"] = page.day;
        break;
    case OpenPage::Kind::WritingRecord:
        o["kind"] = QStringLiteral("writing_record");
        break;
    }
    o["entry_id"] = page.entryId;
    o["entry_date"] = page.entryDate;
    o["created_at"] = page.createdAt;
    o["is_new"] = page.isNew;
    o["unsaved"] = page.unsaved;
    o["period_type"] = page.periodType;
    o["period_key"] = page.periodKey;
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

// Missing keys read as empty or false, but an unknown kind gives no page at all, so it is never
// taken for another kind.
std::optional<OpenPage> pageFromJson(const QString& json)
{
    const QJsonDocument doc = QJsonDocument::fromJson(json.toUtf8());
    if (!doc.isObject()) return std::nullopt;
    const QJsonObject o = doc.object();
    OpenPage page;
    const QString kind = o["kind"].toString();
    if (kind == QLatin1String("entry"))
        page.kind = OpenPage::Kind::Entry;
    else if (kind == QLatin1String("summary"))
        page.kind = OpenPage::Kind::Summary;
    else if (kind == QLatin1String("settings"))
        page.kind = OpenPage::Kind::Settings;
    else if (kind == QLatin1String("calendar"))
        page.kind = OpenPage::Kind::Calendar;
    else if (kind == QLatin1String("writing_record"))
        page.kind = OpenPage::Kind::WritingRecord;
    else
        return std::nullopt;
    page.entryId = o["entry_id"].toString();
    page.entryDate = o["entry_date"].toString();
    page.createdAt = o["created_at"].toString();
    page.isNew = o["is_new"].toBool();
    page.unsaved = o["unsaved"].toBool();
    page.periodType = o["period_type"].toString();
    page.periodKey = o["period_key"].toString();
    page.day = o["day"].toString();
    // An entry page without its id, or a summary page without its period key, does not say what to
    // show, so it counts as no page.
    if (page.kind == OpenPage::Kind::Entry && page.entryId.isEmpty()) return std::nullopt;
    if (page.kind == OpenPage::Kind::Summary && page.periodKey.isEmpty()) return std::nullopt;
    return page;
}

// How the drafts file is kept: every commit on disk when it returns (a draft must survive a
// power cut), and a file that cannot serve set aside, never deleted, for a new one.
SqliteFileSpec draftsSpec(std::function<void(SQLite::Database&)> ready)
{
    SqliteFileSpec spec;
    spec.version = kSchemaVersion;
    spec.checkFirst = true;
    spec.unusable = SqliteFileSpec::Unusable::SetAside;
    // IF NOT EXISTS makes this harmless on a file that already has the tables. The primary keys
    // are what the INSERT OR REPLACE statements below rely on to keep one row per draft and one
    // page per account.
    spec.create = [](SQLite::Database& db, int) {
        db.exec("CREATE TABLE IF NOT EXISTS drafts ("
                " account TEXT NOT NULL, entry_id TEXT NOT NULL, entry_date TEXT NOT NULL,"
                " created_at TEXT NOT NULL, is_new INTEGER NOT NULL, text TEXT NOT NULL,"
                " saved_at TEXT NOT NULL, PRIMARY KEY (account, entry_id))");
        db.exec("CREATE TABLE IF NOT EXISTS open_pages ("
                " account TEXT NOT NULL PRIMARY KEY, page TEXT NOT NULL)");
    };
    spec.ready = [ready = std::move(ready)](SQLite::Database& db) {
        // SQLite can open a write-protected file without an error, so this asks outright; 1 means
        // read-only. Throwing before ready() keeps such a file from being loaded.
        if (sqlite3_db_readonly(db.getHandle(), "main") == 1)
            throw StorageError("the drafts file cannot be written", StorageError::Kind::Unwritable);
        ready(db);
    };
    return spec;
}

} // namespace

struct DraftStore::Impl {
    // What memory holds, and the disk follows.
    QHash<QString, QHash<QString, Draft>> drafts; // account → entry id → draft
    QHash<QString, OpenPage> pages;
    QString path;
    QString setAside;

    // The worker: one connection, a queue of writes, drained in batches.
    using Write = std::function<void(SQLite::Database&)>;
    // Null when no file could be opened; post() then drops writes and the store lives in memory.
    // It is set before the worker starts, and from then on only the worker runs statements on it.
    std::unique_ptr<SQLite::Database> db;
    std::thread worker;
    // Guards `queue`, `busy`, `stopping` and `lastError`. Mutable so that the const lastError()
    // can lock it.
    mutable std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable idle;
    std::deque<Write> queue;
    // True while a batch has left the queue but is not finished. Without it flush() would see an
    // empty queue and return before the commit.
    bool busy = false;
    bool stopping = false;
    QString lastError;

    void post(Write write)
    {
        if (!db) return;
        {
            const std::lock_guard lock(mutex);
            queue.push_back(std::move(write));
            // The writer starts with the first write: a start that writes nothing runs none.
            if (!worker.joinable()) worker = std::thread([this] { run(); });
        }
        wake.notify_one();
    }

    void run()
    {
        std::unique_lock lock(mutex);
        for (;;) {
            // The condition is tested before sleeping, so a notification sent before the worker
            // got here is not lost: it finds the queue filled and goes on.
            wake.wait(lock, [this] { return stopping || !queue.empty(); });
            if (queue.empty()) return; // stopping with nothing left
            std::deque<Write> batch;
            // Takes everything queued at once: three changes posted during one commit share the
            // next transaction, in the order they were posted.
            batch.swap(queue);
            busy = true;
            // The disk work runs unlocked, so post() on the calling thread does not wait for a
            // commit.
            lock.unlock();
            QString failure;
            try {
                // A write that throws skips the commit, and the destructor rolls back the whole
                // batch, so the file never holds half of one.
                SQLite::Transaction t(*db);
                for (const Write& w : batch)
                    w(*db);
                t.commit();
            } catch (const std::exception& e) {
                // An exception leaving the thread function would end the process. The message
                // waits in a local because `lastError` needs the mutex, which is not held here.
                failure = QString::fromUtf8(e.what());
            }
            lock.lock();
            busy = false;
            if (!failure.isEmpty()) lastError = failure;
            if (queue.empty()) idle.notify_all();
        }
    }

    // Runs on the thread that opens the store, before any worker exists, so it fills the maps
    // without the lock.
    void load(SQLite::Database& db)
    {
        SQLite::Statement q(db, "SELECT account, entry_id, entry_date, created_at, is_new, text"
                                " FROM drafts");
        while (q.executeStep()) {
            // A row a newer or broken writer left half-filled is passed over.
            if (q.getColumn(0).isNull() || q.getColumn(1).isNull() || q.getColumn(5).isNull())
                continue;
            Draft draft{.entryId = text(q.getColumn(1)),
                        .entryDate = text(q.getColumn(2)),
                        .createdAt = text(q.getColumn(3)),
                        .isNew = q.getColumn(4).getInt() != 0,
                        .text = text(q.getColumn(5))};
            if (draft.entryId.isEmpty()) continue;
            drafts[text(q.getColumn(0))].insert(draft.entryId, draft);
        }
        SQLite::Statement p(db, "SELECT account, page FROM open_pages");
        while (p.executeStep()) {
            if (p.getColumn(0).isNull() || p.getColumn(1).isNull()) continue;
            // A page that does not parse is passed over, and the account starts with none; its row
            // stays until a new page replaces it.
            if (auto page = pageFromJson(text(p.getColumn(1))))
                pages.insert(text(p.getColumn(0)), *page);
        }
    }
};

DraftStore::DraftStore() : d(std::make_unique<Impl>()) {}

QString DraftStore::pathBeside(const QString& diaryPath)
{
    return QFileInfo(diaryPath).dir().filePath(QStringLiteral("drafts.db"));
}

// A file that cannot be used does not make this throw: the caller still gets a working store, with
// the reason in lastError() and an empty path().
std::unique_ptr<DraftStore> DraftStore::open(const QString& path, DataKeyPtr key)
{
    auto store = std::make_unique<DraftStore>();
    Impl& d = *store->d;
    try {
        SqliteFileSpec spec = draftsSpec([&d](SQLite::Database& db) {
            // Clearing first makes the callback repeatable: should it run again, the maps hold
            // only what the last file had.
            d.drafts.clear();
            d.pages.clear();
            d.load(db);
        });
        spec.key = std::move(key);
        SqliteFile file = openSqliteFile(path, spec);
        d.db = std::make_unique<SQLite::Database>(std::move(file.db));
        d.setAside = file.setAside;
        d.path = path;
    } catch (const std::exception& e) {
        // No file can be used at all: the drafts live in memory, and the pages say so.
        d.drafts.clear();
        // A load that threw midway may have left part of its rows in the maps.
        d.pages.clear();
        d.lastError = QString::fromUtf8(e.what());
    }
    return store;
}

DraftStore::~DraftStore()
{
    if (d->worker.joinable()) {
        {
            const std::lock_guard lock(d->mutex);
            // Set under the lock, so the worker cannot miss it between testing its condition and
            // falling asleep. It exits only once the queue is empty, so join() also waits for the
            // last writes.
            d->stopping = true;
        }
        d->wake.notify_one();
        d->worker.join();
    }
}

std::optional<Draft> DraftStore::draft(const QString& account, const QString& entryId) const
{
    const auto a = d->drafts.constFind(account);
    if (a == d->drafts.constEnd()) return std::nullopt;
    const auto it = a->constFind(entryId);
    if (it == a->constEnd()) return std::nullopt;
    return *it;
}

// An empty `entryDate` matches any date, and the latest one then wins: with new drafts for the 1st
// and the 5th of a month, it returns the 5th. The dates are compared as strings, which is
// chronological for yyyy-MM-dd.
std::optional<Draft> DraftStore::newEntryDraft(const QString& account,
                                               const QString& entryDate) const
{
    const auto a = d->drafts.constFind(account);
    if (a == d->drafts.constEnd()) return std::nullopt;
    std::optional<Draft> found;
    for (const Draft& draft : *a) {
        if (!draft.isNew || (!entryDate.isEmpty() && draft.entryDate != entryDate)) continue;
        if (!found || draft.entryDate > found->entryDate) found = draft;
    }
    return found;
}

// Holds at most one new-entry draft per account and date. If new draft "a" exists for a day and
// "b" is kept for the same day, "a" goes; drafts of existing entries on that day stay.
void DraftStore::keep(const QString& account, const Draft& draft)
{
    auto& mine = d->drafts[account];
    if (draft.isNew)
        mine.removeIf([&](const auto& it) {
            return it.value().isNew && it.value().entryDate == draft.entryDate;
        });
    mine.insert(draft.entryId, draft);
    // Captured by value because the closure runs later on another thread. The timestamp is taken
    // now, so it records when the draft was kept and not when it reached the disk.
    d->post([account, draft, savedAt = nowTimestamp()](SQLite::Database& db) {
        // Repeats on the file what was done to the map; both statements fall in the same
        // transaction, so the old draft is not lost without the new one being stored.
        if (draft.isNew) {
            SQLite::Statement drop(
                db, "DELETE FROM drafts WHERE account = ? AND is_new = 1 AND entry_date = ?");
            drop.bind(1, utf8(account));
            drop.bind(2, utf8(draft.entryDate));
            drop.exec();
        }
        SQLite::Statement q(db,
                            "INSERT OR REPLACE INTO drafts (account, entry_id, entry_date,"
                            " created_at, is_new, text, saved_at) VALUES (?, ?, ?, ?, ?, ?, ?)");
        q.bind(1, utf8(account));
        q.bind(2, utf8(draft.entryId));
        q.bind(3, utf8(draft.entryDate));
        q.bind(4, utf8(draft.createdAt));
        q.bind(5, draft.isNew ? 1 : 0);
        q.bind(6, utf8(draft.text));
        q.bind(7, utf8(savedAt));
        q.exec();
    });
}

void DraftStore::remove(const QString& account, const QString& entryId)
{
    const auto a = d->drafts.find(account);
    // A draft that memory does not hold queues no write, so repeated calls cost nothing on disk.
    if (a == d->drafts.end() || !a->remove(entryId)) return;
    d->post([account, entryId](SQLite::Database& db) {
        SQLite::Statement q(db, "DELETE FROM drafts WHERE account = ? AND entry_id = ?");
        q.bind(1, utf8(account));
        q.bind(2, utf8(entryId));
        q.exec();
    });
}

std::optional<OpenPage> DraftStore::openPage(const QString& account) const
{
    const auto it = d->pages.constFind(account);
    if (it == d->pages.constEnd()) return std::nullopt;
    return *it;
}

void DraftStore::setOpenPage(const QString& account, const std::optional<OpenPage>& page)
{
    // An unchanged page, or none where there was none, ends here without a write.
    if (openPage(account) == page) return;
    if (page)
        d->pages.insert(account, *page);
    else
        d->pages.remove(account);
    // The page is turned into JSON on the calling thread. An empty string can stand for "no page"
    // because pageToJson() always yields at least an object.
    d->post([account, json = page ? pageToJson(*page) : QString()](SQLite::Database& db) {
        if (json.isEmpty()) {
            SQLite::Statement q(db, "DELETE FROM open_pages WHERE account = ?");
            q.bind(1, utf8(account));
            q.exec();
        } else {
            SQLite::Statement q(db, "INSERT OR REPLACE INTO open_pages (account, page)"
                                    " VALUES (?, ?)");
            q.bind(1, utf8(account));
            q.bind(2, utf8(json));
            q.exec();
        }
    });
}

// Waits until every queued write has been tried, and returns at once when there is none. It does
// not report success: a failed batch shows only in lastError().
void DraftStore::flush()
{
    std::unique_lock lock(d->mutex);
    d->idle.wait(lock, [this] { return d->queue.empty() && !d->busy; });
}

QString DraftStore::path() const
{
    return d->path;
}

QString DraftStore::setAside() const
{
    return d->setAside;
}

QString DraftStore::lastError() const
{
    // The worker may be storing a message at this moment. A later success does not clear it, so
    // this is the latest failure and not the current state.
    const std::lock_guard lock(d->mutex);
    return d->lastError;
}

} // namespace velloria
