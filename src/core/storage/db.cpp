#include "core/storage/db.h"

#include "core/storage/entry_mirror.h"
#include "core/storage/rows.h"
#include "core/util/worker.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <sqlite3.h>

#include <QCoroFuture>
#include <QFile>
#include <QHash>
#include <QScopeGuard>
#include <QSet>

#include <algorithm>

namespace velloria {

namespace {

constexpr int kSchemaVersion = 1;

// Creation of a new file, in this order, inside one exclusive transaction.
const char* const kCreateSchema[] = {
    "CREATE TABLE entries ("
    "id TEXT PRIMARY KEY, "
    "entry_date TEXT NOT NULL, "
    "title TEXT NOT NULL DEFAULT '', "
    "subtitle TEXT NOT NULL DEFAULT '', "
    "text TEXT NOT NULL DEFAULT '', "
    "polish_status TEXT NOT NULL DEFAULT 'pending', "
    "created_at TEXT NOT NULL DEFAULT '', "
    "updated_at TEXT NOT NULL DEFAULT '', "
    "deleted INTEGER NOT NULL DEFAULT 0, "
    "dirty INTEGER NOT NULL DEFAULT 0, "
    "seq INTEGER NOT NULL DEFAULT 0)",

    "CREATE TABLE summaries ("
    "id TEXT PRIMARY KEY, "
    "period_type TEXT NOT NULL, "
    "period_key TEXT NOT NULL, "
    "start_date TEXT NOT NULL, "
    "end_date TEXT NOT NULL, "
    "title TEXT NOT NULL DEFAULT '', "
    "content TEXT NOT NULL DEFAULT '', "
    "stale INTEGER NOT NULL DEFAULT 0, "
    "generated_at TEXT NOT NULL DEFAULT '', "
    "updated_at TEXT NOT NULL DEFAULT '', "
    "seq INTEGER NOT NULL DEFAULT 0, "
    "UNIQUE(period_type, period_key))",

    "CREATE TABLE settings (key TEXT PRIMARY KEY, value TEXT NOT NULL)",

    "CREATE TABLE meta (cursor INTEGER NOT NULL DEFAULT 0)",

    "INSERT INTO meta (cursor) VALUES (0)",
};

// The timeline's order for the first screen's read, and the summaries by the day they end for
// the same screen (without it that read goes through every summary's whole text). An index adds
// no table and changes no row, so it is made whenever it is missing and the schema version
// stays: older and newer builds open each other's files.
const char* const kTimelineIndexes = "CREATE INDEX IF NOT EXISTS entries_timeline ON entries "
                                     "(entry_date DESC, created_at DESC, id) WHERE deleted = 0;"
                                     "CREATE INDEX IF NOT EXISTS summaries_timeline ON summaries "
                                     "(end_date)";

// A deleted entry keeps only what the sync needs (id, dates, flags, seq): its words leave this
// computer with it. The file's secure_delete overwrites the freed pages.
bool holdsWords(const Entry& e)
{
    return !e.title.isEmpty() || !e.subtitle.isEmpty() || !e.text.isEmpty();
}

Entry wordless(Entry e)
{
    e.title.clear();
    e.subtitle.clear();
    e.text.clear();
    e.textCut = false;
    return e;
}

Entry asStored(const Entry& e)
{
    return e.deleted && holdsWords(e) ? wordless(e) : e;
}

// Every column of a listed summary, the content only a little beyond what a list keeps of it
// (listed()), latest end date first; `where` narrows them.
QString listedSummaries(const QString& where)
{
    return QStringLiteral("SELECT id, period_type, period_key, start_date, end_date, title, "
                          "substr(content, 1, 257) AS content, stale, generated_at, updated_at, "
                          "seq FROM summaries %1 ORDER BY end_date DESC")
        .arg(where);
}

// Summaries as a list keeps them: read with a little more content than listed() keeps.
QList<Summary> listed(QList<Summary> summaries)
{
    for (Summary& s : summaries) {
        // More than 256 units read: the file may hold more, so the content counts as cut
        // whatever listed() keeps of it.
        if (s.content.size() > 256) {
            s.content.truncate(s.content.at(255).isHighSurrogate() ? 255 : 256);
            s.contentCut = true;
        }
        s = s.listed();
    }
    return summaries;
}

} // namespace

struct LocalDb::Impl {
    QString path;
    DataKeyPtr key;
    SQLite::Database db;
    bool readOnly = false;
    SQLite::Statement selectSetting{db, "SELECT * FROM settings WHERE key=?"};
    SQLite::Statement insertSetting{db,
                                    "INSERT OR REPLACE INTO settings (key, value) VALUES (?, ?)"};
    SQLite::Statement selectCursor{db, "SELECT * FROM meta"};
    SQLite::Statement updateCursor{db, "UPDATE meta SET cursor=?"};
    SQLite::Statement insertEntry{db, utf8(insertSql("entries", Entry::columns()))};
    SQLite::Statement insertSummary{db, utf8(insertSql("summaries", Summary::columns()))};
    SQLite::Statement selectEntries{db, "SELECT * FROM entries"};
    SQLite::Statement selectFirst{db, "SELECT * FROM entries WHERE deleted = 0 ORDER BY "
                                      "entry_date DESC, created_at DESC, id LIMIT ?"};
    SQLite::Statement selectOne{db, "SELECT * FROM entries WHERE id = ?"};
    SQLite::Statement selectTextsBetween{db, "SELECT entry_date, text FROM entries WHERE "
                                             "deleted = 0 AND entry_date BETWEEN ? AND ?"};
    SQLite::Statement selectIdsOn{db, "SELECT id FROM entries WHERE deleted = 0 AND entry_date "
                                      "= ? ORDER BY entry_date DESC, created_at DESC, id"};
    SQLite::Statement selectFirstDate{db, "SELECT min(entry_date) FROM entries WHERE deleted = 0"};
    SQLite::Statement selectSummaries{db, utf8(listedSummaries(QString()))};
    SQLite::Statement selectSummariesSince{
        db, utf8(listedSummaries(QStringLiteral("WHERE end_date >= ?")))};
    SQLite::Statement selectSummaryId{db, "SELECT 1 FROM summaries WHERE id = ?"};
    SQLite::Statement selectSummary{db, "SELECT * FROM summaries WHERE id = ?"};
    bool durable = true;
    // The writes since the last takeWrites(): each entry's first replaced state, in order.
    QList<LocalDb::EntryWrite> entryWrites;
    QHash<QString, qsizetype> entryWriteAt;
    bool writesKnown = false; // false until the table is in memory, and after forgetDiary()
    bool summaryWrites = false;

    // The whole entries table, read once: at first need, or off the interface thread through
    // loadAll(). Until then entries are read from the file.
    EntryMirror entries;
    bool loaded = false;
    // The background read: the table in memory's form, or SQLite's complaint.
    std::optional<QFuture<Worked<EntryMirror>>> loading;
    // Entries written while a background read runs: its snapshot may predate them.
    QList<ListedEntry> writtenWhileLoading;
    // What the server said of entries it refused, by id; a write of the entry drops it.
    QHash<QString, QString> refusals;
    // Words of a deleted entry were overwritten: the write-ahead log may still hold the old
    // pages until scrubFreedWords().
    bool wordsFreed = false;

    Impl(const QString& file, DataKeyPtr fileKey, SQLite::Database&& opened, bool readOnly)
        : path(file), key(std::move(fileKey)), db(std::move(opened)), readOnly(readOnly)
    {}

    // The write-ahead log folded into the file and emptied as the diary closes. SQLite does so
    // only for the last connection, and the search's reader may close after this one; left
    // behind, the log is read back whole at the next start. Never waits for a reader.
    ~Impl()
    {
        if (readOnly) return;
        db.setBusyTimeout(0);
        sqlite3_wal_checkpoint_v2(db.getHandle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE, nullptr,
                                  nullptr);
    }

    // The table as read; table order is write order (REPLACE re-inserts), which the mirror
    // keeps for dirty rows.
    void install(EntryMirror mirror)
    {
        emptyDeleted(mirror);
        for (const ListedEntry& e : std::exchange(writtenWhileLoading, {}))
            mirror.put(e);
        entries = std::move(mirror);
        loaded = true;
        loading.reset();
    }

    // Deleted entries that still hold words (kept by an older version, or brought back by a
    // restored copy) lose them now, in one statement run only when the table shows one.
    void emptyDeleted(EntryMirror& mirror)
    {
        const QList<ListedEntry> held = mirror.deletedWithWords();
        if (held.isEmpty()) return;
        try {
            db.exec("UPDATE entries SET title='', subtitle='', text='' "
                    "WHERE deleted<>0 AND (title<>'' OR subtitle<>'' OR text<>'')");
        } catch (const SQLite::Exception&) {
            return; // a file this process cannot write: tried again at the next open
        }
        for (const ListedEntry& e : held)
            mirror.put(wordless(e.entry()));
        wordsFreed = true;
    }

    // The mirror, read on this thread if no read is under way (or waited for if one is).
    void ensureLoaded()
    {
        if (loaded) return;
        if (loading) {
            loading->waitForFinished();
            finish(loading->result());
            return;
        }
        install(EntryMirror(readListed(selectEntries)));
    }

    // The whole entry with `id` read from the file.
    std::optional<Entry> readWhole(const QString& id)
    {
        return guarded("reading an entry", {&selectOne}, [&]() -> std::optional<Entry> {
            auto& st = selectOne;
            st.reset();
            st.bind(1, utf8(id));
            const QList<Entry> rows = readAll<Entry>(st);
            st.clearBindings();
            if (rows.isEmpty()) return std::nullopt;
            return rows.first();
        });
    }

    // `listed` with its whole text.
    Entry whole(const Entry& listed)
    {
        if (!listed.textCut) return listed;
        std::optional<Entry> e = readWhole(listed.id);
        if (!e) throw DbError("reading an entry: " + listed.id.toStdString() + " is gone");
        return *e;
    }

    void finish(Worked<EntryMirror> read)
    {
        if (read.failure) loading.reset(); // the next need reads again
        try {
            install(read.take());
        } catch (const std::exception& e) {
            rethrow("reading entries", e);
        }
    }

    // Durability per write. The file runs in WAL mode, whose commits reach the disk in order:
    // a power cut can only lose a tail of recent commits, never one from the middle.
    // - A write that exists nowhere else (a dirty entry, a setting) is synced before the call
    //   returns, which also makes every earlier commit durable.
    // - A copy of what the server holds (a clean entry, a summary, the cursor) skips the sync:
    //   losing a tail of those only means the next pull fetches them again, since the cursor is
    //   always written after the records it covers.
    void setDurable(bool wanted)
    {
        if (durable == wanted) return;
        // SQLite applies this pragma while preparing it, so it cannot be a cached statement.
        db.exec(wanted ? "PRAGMA synchronous=FULL" : "PRAGMA synchronous=NORMAL");
        durable = wanted;
    }

    void write(SQLite::Statement& st)
    {
        st.exec();
        st.reset();
        st.clearBindings();
    }
};

LocalDb::LocalDb(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
LocalDb::~LocalDb() = default;

std::unique_ptr<LocalDb> LocalDb::open(const QString& path, DataKeyPtr key)
{
    SqliteFileSpec spec;
    spec.key = key;
    spec.version = kSchemaVersion;
    spec.create = [](SQLite::Database& db, int) {
        for (const char* sql : kCreateSchema)
            db.exec(sql);
    };
    spec.oldest = kSchemaVersion;
    // The lists live in memory (the mirror); this connection writes and reads by key, which a
    // small cache serves as quickly as SQLite's 2 MiB would.
    spec.cacheKiB = 512;
    try {
        SqliteFile file = openSqliteFile(path, spec);
        if (!file.readOnly) file.db.exec(kTimelineIndexes);
        return std::unique_ptr<LocalDb>(
            new LocalDb(std::make_unique<Impl>(path, key, std::move(file.db), file.readOnly)));
    } catch (const std::exception& e) {
        const StorageError error = StorageError::of("cannot open database", e);
        throw DbError(error.what(), error.kind);
    }
}

bool LocalDb::readOnly() const
{
    return d->readOnly;
}

void LocalDb::setRefusal(const QString& id, const QString& reason)
{
    d->refusals.insert(id, reason);
}

std::optional<QString> LocalDb::refusal(const QString& id) const
{
    const auto it = d->refusals.constFind(id);
    return it == d->refusals.cend() ? std::nullopt : std::optional<QString>(*it);
}

void LocalDb::scrubFreedWords()
{
    if (!d->wordsFreed) return;
    // Never waits for a reader (the search, a copy being taken): then the next call tries again.
    d->db.setBusyTimeout(0);
    const int rc = sqlite3_wal_checkpoint_v2(d->db.getHandle(), nullptr, SQLITE_CHECKPOINT_TRUNCATE,
                                             nullptr, nullptr);
    d->db.setBusyTimeout(2000);
    if (rc == SQLITE_OK) d->wordsFreed = false;
}

void LocalDb::scrub()
{
    guarded("cleaning the write-ahead log", {},
            [&] { d->db.exec("PRAGMA wal_checkpoint(TRUNCATE)"); });
}

QString LocalDb::path() const
{
    return d->path;
}

DataKeyPtr LocalDb::key() const
{
    return d->key;
}

SqlitePath LocalDb::file() const
{
    return {d->path, d->key};
}

std::optional<QString> LocalDb::setting(const QString& key)
{
    return guarded("reading a setting", {}, [&] {
        auto& st = d->selectSetting;
        st.reset();
        st.bind(1, utf8(key));
        std::optional<QString> value;
        if (st.executeStep()) value = QString::fromStdString(st.getColumn("value").getString());
        st.reset();
        return value;
    });
}

void LocalDb::setSetting(const QString& key, const QString& value)
{
    guarded("writing a setting", {&d->insertSetting}, [&] {
        d->setDurable(true);
        auto& st = d->insertSetting;
        st.bind(1, utf8(key));
        st.bind(2, utf8(value));
        d->write(st);
    });
}

qint64 LocalDb::cursor()
{
    return guarded("reading the sync cursor", {}, [&] {
        auto& st = d->selectCursor;
        st.reset();
        if (!st.executeStep()) throw DbError("reading the sync cursor: the meta table has no row");
        const qint64 value = st.getColumn("cursor").getInt64();
        st.reset();
        return value;
    });
}

void LocalDb::setCursor(qint64 cursor)
{
    guarded("writing the sync cursor", {&d->updateCursor}, [&] {
        d->setDurable(false);
        auto& st = d->updateCursor;
        st.bind(1, static_cast<int64_t>(cursor));
        d->write(st);
    });
}

void LocalDb::upsertEntry(const Entry& written)
{
    const Entry entry = asStored(written);
    guarded("storing an entry", {&d->insertEntry}, [&] {
        d->setDurable(entry.dirty);
        bindRow(d->insertEntry, entry.toRow());
        d->write(d->insertEntry);
        d->refusals.remove(entry.id); // said of the row as it was
        if (d->loaded) {
            if (d->writesKnown && !d->entryWriteAt.contains(entry.id)) {
                std::optional<ListedEntry> before;
                if (const ListedEntry held = d->entries.byId(entry.id);
                    !held.isNull() && !held.deleted())
                    before = held;
                d->entryWriteAt.insert(entry.id, d->entryWrites.size());
                d->entryWrites.append({entry.id, std::move(before)});
            }
            if (entry.deleted && !d->wordsFreed)
                d->wordsFreed = d->entries.byId(entry.id).holdsWords();
            d->entries.put(entry);
        } else {
            d->writesKnown = false;
            d->wordsFreed = d->wordsFreed || entry.deleted;
            if (d->loading) d->writtenWhileLoading.append(ListedEntry(entry));
        }
    });
}

void LocalDb::upsertSummary(const Summary& summary)
{
    guarded("storing a summary", {&d->insertSummary}, [&] {
        d->setDurable(false);
        bindRow(d->insertSummary, summary.toRow());
        d->write(d->insertSummary);
        d->summaryWrites = true;
    });
}

void LocalDb::forgetDiary()
{
    allEntries(); // the mirror is whole before it is emptied
    guarded("emptying the diary", {}, [&] {
        d->setDurable(true);
        SQLite::Transaction tx(d->db);
        d->db.exec("DELETE FROM entries");
        d->db.exec("DELETE FROM summaries");
        d->db.exec("UPDATE meta SET cursor=0");
        tx.commit();
        d->entries.clear();
        d->refusals.clear();
        d->writesKnown = false;
    });
}

LocalDb::Added LocalDb::addRecords(const QList<Entry>& entries, const QList<Summary>& summaries)
{
    ensureWhole();
    QSet<QString> periods;
    for (const Summary& s : allSummaries())
        periods.insert(s.periodType + QChar(u'\0') + s.periodKey);
    QList<Entry> added;
    Added written;
    guarded("adding records", {&d->insertEntry, &d->insertSummary, &d->selectSummaryId}, [&] {
        d->setDurable(true);
        SQLite::Transaction tx(d->db);
        QSet<QString> ids;
        for (const Entry& e : entries) {
            if (e.textCut) throw std::logic_error("storing a cut text would lose words");
            if (d->entries.contains(e.id) || ids.contains(e.id)) continue;
            ids.insert(e.id);
            const Entry stored = asStored(e);
            bindRow(d->insertEntry, stored.toRow());
            d->write(d->insertEntry);
            added.append(stored);
        }
        int summariesAdded = 0;
        for (const Summary& s : summaries) {
            const QString period = s.periodType + QChar(u'\0') + s.periodKey;
            if (periods.contains(period)) continue;
            // INSERT OR REPLACE: a summary of another id under this one's would be replaced.
            d->selectSummaryId.bind(1, utf8(s.id));
            const bool held = d->selectSummaryId.executeStep();
            d->selectSummaryId.reset();
            if (held) continue;
            periods.insert(period);
            bindRow(d->insertSummary, s.toRow());
            d->write(d->insertSummary);
            ++summariesAdded;
        }
        tx.commit();
        written = {int(added.size()), summariesAdded};
        d->summaryWrites = d->summaryWrites || summariesAdded > 0;
    });
    for (const Entry& e : added)
        d->entries.put(e);
    if (!added.isEmpty()) d->writesKnown = false; // the lists are read whole
    return written;
}

void LocalDb::replaceWith(const QString& path)
{
    ensureWhole();
    // SQLite copies pages only between files of one form: a plain copy restored into an
    // encrypted diary is encrypted beside it first, and that copy is read instead.
    const QString encrypted = d->path + QStringLiteral(".restoring");
    const auto removeEncrypted = [&] {
        for (const char* suffix : {"", "-journal", "-wal", "-shm"})
            QFile::remove(encrypted + QLatin1String(suffix));
    };
    const auto cleanUp = qScopeGuard(removeEncrypted);
    guarded("restoring the diary", {}, [&] {
        QString from = path;
        if (d->key && sqliteFormOf(path) == SqliteForm::Plain) {
            removeEncrypted();
            {
                SQLite::Database plain = openSqliteReader(path);
                SQLite::Database copy(encrypted.toStdString(),
                                      SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
                SQLite::Backup(copy, plain).executeStep();
                copy.exec("PRAGMA journal_mode=DELETE");
            }
            convertSqliteFile(encrypted, SqliteForm::Encrypted, *d->key);
            from = encrypted;
        }
        SQLite::Database source = openSqliteReader({from, d->key});
        const int version = source.execAndGet("PRAGMA user_version").getInt();
        if (version != kSchemaVersion)
            throw DbError(QStringLiteral("%1 is not a diary of this version (schema %2)")
                              .arg(path)
                              .arg(version)
                              .toStdString());
        d->setDurable(true);
        // One step copies every page inside one write transaction: a process killed meanwhile
        // leaves the diary as it was, since the write-ahead log holds no commit of it.
        SQLite::Backup backup(d->db, source);
        int rc = backup.executeStep();
        // A reader of the diary (the search, a copy being taken) may hold it a moment.
        for (int tries = 0; (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) && tries < 200; ++tries) {
            sqlite3_sleep(10);
            rc = backup.executeStep();
        }
        if (rc != SQLITE_DONE)
            throw DbError(QStringLiteral("restoring the diary: %1")
                              .arg(QString::fromUtf8(sqlite3_errstr(rc)))
                              .toStdString());
    });
    d->entries.clear();
    d->refusals.clear();
    d->loaded = false;
    d->ensureLoaded();
    d->writesKnown = false;
    d->summaryWrites = true;
}

void LocalDb::ensureWhole()
{
    guarded("reading entries", {}, [&] { d->ensureLoaded(); });
}

LocalDb::Writes LocalDb::takeWrites()
{
    Writes writes;
    if (d->writesKnown) writes.entries = std::exchange(d->entryWrites, {});
    writes.summaries = std::exchange(d->summaryWrites, false);
    d->entryWrites.clear();
    d->entryWriteAt.clear();
    d->writesKnown = d->loaded; // from here on every write is seen
    return writes;
}

bool LocalDb::entriesLoaded() const
{
    return d->loaded;
}

QCoro::Task<> LocalDb::loadEntries()
{
    if (d->loaded) co_return;
    if (!d->loading) {
        // A connection of its own, on a worker thread: SQLite's WAL gives it a consistent
        // snapshot while this thread goes on writing.
        d->loading = onWorker([path = d->path, key = d->key] {
            SQLite::Database reader = openSqliteReader({path, key});
            SQLite::Statement all(reader, "SELECT * FROM entries");
            return EntryMirror(readListed(all));
        });
    }
    const QFuture<Worked<EntryMirror>> read = *d->loading;
    co_await read;
    if (!d->loaded) // no caller needed it first
        d->finish(read.result());
}

ListedEntries LocalDb::firstEntries(int count)
{
    if (d->loaded) return d->entries.visible().mid(0, count);
    return guarded("reading the newest entries", {&d->selectFirst}, [&] {
        d->selectFirst.reset();
        d->selectFirst.bind(1, count);
        ListedEntries first(readListed(d->selectFirst));
        d->selectFirst.clearBindings();
        return first;
    });
}

QList<Entry> LocalDb::dirtyEntries()
{
    guarded("reading entries", {}, [&] { d->ensureLoaded(); });
    QList<Entry> dirty;
    for (const ListedEntry& e : d->entries.dirty())
        dirty.append(d->whole(e.entry()));
    return dirty;
}

void LocalDb::forEachListedTextBetween(
    const QString& from, const QString& to,
    const std::function<void(QUtf8StringView entryDate, QUtf8StringView text)>& visit)
{
    auto& st = d->selectTextsBetween;
    guarded("reading the entries' texts", {&st}, [&] {
        st.reset();
        st.bind(1, utf8(from));
        st.bind(2, utf8(to));
        visitDatedTexts(st, visit);
        st.reset();
        st.clearBindings();
        return true;
    });
}

QStringList LocalDb::listedIdsOn(const QString& date)
{
    auto& st = d->selectIdsOn;
    return guarded("reading a day's entries", {&st}, [&] {
        st.reset();
        st.bind(1, utf8(date));
        QStringList ids;
        while (st.executeStep())
            ids.append(QString::fromUtf8(st.getColumn(0).getText()));
        st.reset();
        st.clearBindings();
        return ids;
    });
}

QList<Entry> LocalDb::listedOn(const QStringList& dates)
{
    if (dates.isEmpty()) return {};
    QStringList marks;
    for (qsizetype i = 0; i < dates.size(); ++i)
        marks << QStringLiteral("?");
    return guarded("reading the entries of some days", {}, [&] {
        // With the table in memory only the ids are read, through the timeline's index, and the
        // rows are memory's; else the rows themselves, cut as the lists keep them.
        const bool inMemory = d->loaded;
        SQLite::Statement st(d->db,
                             utf8(QStringLiteral("SELECT %1 FROM entries WHERE deleted = 0 "
                                                 "AND entry_date IN (%2) ORDER BY "
                                                 "entry_date DESC, created_at DESC, id")
                                      .arg(inMemory ? QStringLiteral("id") : QStringLiteral("*"),
                                           marks.join(QLatin1Char(',')))));
        for (qsizetype i = 0; i < dates.size(); ++i)
            st.bind(int(i) + 1, utf8(dates[i]));
        QList<Entry> entries;
        if (inMemory) {
            while (st.executeStep())
                if (const ListedEntry listed =
                        d->entries.byId(QString::fromUtf8(st.getColumn(0).getText()));
                    !listed.isNull())
                    entries.append(listed.entry());
        } else {
            for (const ListedEntry& listed : readListed(st))
                entries.append(listed.entry());
        }
        return entries;
    });
}

QString LocalDb::firstListedDate()
{
    auto& st = d->selectFirstDate;
    return guarded("reading the first day written", {&st}, [&] {
        st.reset();
        QString first;
        if (st.executeStep() && !st.getColumn(0).isNull())
            first = QString::fromUtf8(st.getColumn(0).getText());
        st.reset();
        return first;
    });
}

ListedEntries LocalDb::allEntries()
{
    guarded("reading entries", {}, [&] { d->ensureLoaded(); });
    return d->entries.visible();
}

QList<Summary> LocalDb::allSummaries()
{
    return listed(guarded("reading summaries", {&d->selectSummaries},
                          [&] { return readAll<Summary>(d->selectSummaries); }));
}

QList<Summary> LocalDb::summariesSince(const QString& date)
{
    auto& st = d->selectSummariesSince;
    return listed(guarded("reading the newest summaries", {&st}, [&] {
        st.reset();
        st.bind(1, utf8(date));
        QList<Summary> rows = readAll<Summary>(st);
        st.clearBindings();
        return rows;
    }));
}

std::optional<Summary> LocalDb::summaryById(const QString& id)
{
    return guarded("reading a summary", {&d->selectSummary}, [&]() -> std::optional<Summary> {
        auto& st = d->selectSummary;
        st.reset();
        st.bind(1, utf8(id));
        const QList<Summary> rows = readAll<Summary>(st);
        st.clearBindings();
        if (rows.isEmpty()) return std::nullopt;
        return rows.first();
    });
}

std::optional<Entry> LocalDb::entryById(const QString& id)
{
    if (d->loaded) {
        const ListedEntry listed = d->entries.byId(id);
        if (listed.isNull()) return std::nullopt;
        if (!listed.textCut()) return listed.entry();
    }
    return d->readWhole(id);
}

ListedEntry LocalDb::listedRow(const QString& id)
{
    if (d->loaded) return d->entries.byId(id);
    const std::optional<Entry> e = d->readWhole(id);
    return e ? ListedEntry(*e) : ListedEntry();
}

} // namespace velloria
