#include "core/storage/db.h"

#include "core/storage/private_file.h"

#include <SQLiteCpp/Backup.h>
#include <SQLiteCpp/SQLiteCpp.h>

#include <sqlite3.h>

#include <QCoroFuture>
#include <QHash>
#include <QSet>
#include <QtConcurrent/QtConcurrentRun>

#include <algorithm>
#include <map>
#include <set>

namespace velloria {

namespace {

constexpr int kSchemaVersion = 1;

// Connections that read the diary through once (the whole table at start, the search's and an
// export's or import's reading) keep a small page cache: SQLite's default fills 2 MiB each with
// pages that are never read again.
constexpr const char* kReaderCache = "PRAGMA cache_size=-256";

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

// The timeline's order for the first screen's read. An index adds no table and changes no row,
// so it is made whenever it is missing and the schema version stays: older and newer builds
// open each other's files.
const char* const kTimelineIndex = "CREATE INDEX IF NOT EXISTS entries_timeline ON entries "
                                   "(entry_date DESC, created_at DESC, id) WHERE deleted = 0";

QString message(const std::exception& e)
{
    return QString::fromUtf8(e.what());
}

[[noreturn]] void rethrow(const char* what, const std::exception& e)
{
    const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e);
    throw DbError(QStringLiteral("%1: %2").arg(QLatin1StringView(what), message(e)).toStdString(),
                  sqlite ? DbError::kindOf(sqlite->getErrorCode()) : DbError::Kind::Other);
}

std::string utf8(const QString& s)
{
    return s.toStdString();
}

void bindRow(SQLite::Statement& st, const Row& row)
{
    const QVariantList& values = row.values();
    for (int i = 0; i < int(values.size()); ++i) {
        const QVariant& v = values.at(i);
        if (v.typeId() == QMetaType::QString)
            st.bind(i + 1, utf8(v.toString()));
        else
            st.bind(i + 1, static_cast<int64_t>(v.toLongLong()));
    }
}

QVariant columnValue(const SQLite::Column& c)
{
    switch (c.getType()) {
    case SQLITE_INTEGER:
        return QVariant(qint64(c.getInt64()));
    case SQLITE_FLOAT:
        return QVariant(c.getDouble());
    case SQLITE_TEXT: {
        // fromUtf8 reserves one UTF-16 unit per UTF-8 byte: three times what Chinese text needs.
        // The diary keeps every text for the life of the process, so it gives the rest back.
        QString text = QString::fromUtf8(c.getText(), c.getBytes());
        if (text.capacity() > text.size() + 8) text.squeeze();
        return QVariant(std::move(text));
    }
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(c.getBlob()), c.getBytes()));
    default:
        return QVariant();
    }
}

// Column names of a prepared statement, shared by every row it yields.
QStringList columnNames(SQLite::Statement& st)
{
    QStringList names;
    for (int i = 0; i < st.getColumnCount(); ++i)
        names.append(QString::fromUtf8(st.getColumnName(i)));
    return names;
}

// Texts that many entries hold alike (a date, a status; an update time equal to the creation
// time) share one copy, so a large diary keeps each of them once.
class SharedTexts {
public:
    void share(Entry& e)
    {
        share(e.entryDate);
        share(e.polishStatus);
        if (e.updatedAt == e.createdAt) e.updatedAt = e.createdAt;
    }

private:
    void share(QString& text)
    {
        const auto it = m_seen.constFind(text);
        if (it == m_seen.constEnd())
            m_seen.insert(text);
        else
            text = *it;
    }
    QSet<QString> m_seen;
};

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

// Whole records, or entries as the list keeps them (Entry::listed(): the text's head).
enum class Form { Whole, Listed };

template <typename Record> QList<Record> readAll(SQLite::Statement& st, Form form = Form::Whole)
{
    st.reset();
    QList<Record> out;
    const QStringList names = columnNames(st);
    [[maybe_unused]] SharedTexts shared;
    while (st.executeStep()) {
        QVariantList values;
        values.reserve(names.size());
        for (int i = 0; i < int(names.size()); ++i)
            values.append(columnValue(st.getColumn(i)));
        Record record = Record::fromRow(Row(names, std::move(values)));
        if constexpr (std::is_same_v<Record, Entry>) {
            if (form == Form::Listed) record = record.listed();
            shared.share(record);
        }
        out.append(std::move(record));
    }
    st.reset();
    return out;
}

QString insertSql(const char* table, const QStringList& columns)
{
    QStringList marks;
    for (qsizetype i = 0; i < columns.size(); ++i)
        marks.append(QStringLiteral("?"));
    return QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
        .arg(QLatin1StringView(table), columns.join(QStringLiteral(", ")),
             marks.join(QStringLiteral(", ")));
}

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

} // namespace

struct LocalDb::Impl {
    QString path;
    SQLite::Database db;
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
    SQLite::Statement selectSummaries{db, "SELECT * FROM summaries ORDER BY end_date DESC"};
    SQLite::Statement selectSummaryId{db, "SELECT 1 FROM summaries WHERE id = ?"};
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
    // The background read: the table, or SQLite's complaint.
    struct TableRead {
        QList<Entry> entries;
        std::optional<std::string> error;
    };
    std::optional<QFuture<TableRead>> loading;
    // Entries written while a background read runs: its snapshot may predate them.
    QList<Entry> writtenWhileLoading;
    // What the server said of entries it refused, by id; a write of the entry drops it.
    QHash<QString, QString> refusals;
    // Words of a deleted entry were overwritten: the write-ahead log may still hold the old
    // pages until scrubFreedWords().
    bool wordsFreed = false;

    Impl(const QString& file, SQLite::Database&& opened) : path(file), db(std::move(opened)) {}

    void install(QList<Entry> all)
    {
        emptyDeleted(all);
        // Table order is write order (REPLACE re-inserts), which the mirror keeps for dirty rows.
        EntryMirror mirror;
        for (const Entry& e : all)
            mirror.put(e);
        for (const Entry& e : std::exchange(writtenWhileLoading, {}))
            mirror.put(e);
        entries = std::move(mirror);
        loaded = true;
        loading.reset();
    }

    // Deleted entries that still hold words (kept by an older version, or brought back by a
    // restored copy) lose them now, in one statement run only when the table shows one.
    void emptyDeleted(QList<Entry>& all)
    {
        const auto held = [](const Entry& e) { return e.deleted && holdsWords(e); };
        if (std::none_of(all.cbegin(), all.cend(), held)) return;
        try {
            db.exec("UPDATE entries SET title='', subtitle='', text='' "
                    "WHERE deleted<>0 AND (title<>'' OR subtitle<>'' OR text<>'')");
        } catch (const SQLite::Exception&) {
            return; // a file this process cannot write: tried again at the next open
        }
        for (Entry& e : all)
            if (held(e)) e = wordless(e);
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
        install(readAll<Entry>(selectEntries, Form::Listed));
    }

    // The whole entry with `id` read from the file.
    std::optional<Entry> readWhole(const QString& id)
    {
        try {
            auto& st = selectOne;
            st.reset();
            st.bind(1, utf8(id));
            const QList<Entry> rows = readAll<Entry>(st);
            st.clearBindings();
            if (rows.isEmpty()) return std::nullopt;
            return rows.first();
        } catch (const SQLite::Exception& e) {
            selectOne.tryReset();
            rethrow("reading an entry", e);
        }
    }

    // `listed` with its whole text.
    Entry whole(const Entry& listed)
    {
        if (!listed.textCut) return listed;
        std::optional<Entry> e = readWhole(listed.id);
        if (!e) throw DbError("reading an entry: " + listed.id.toStdString() + " is gone");
        return *e;
    }

    void finish(const TableRead& read)
    {
        if (read.error) {
            loading.reset(); // the next need reads again
            throw DbError("reading entries: " + *read.error);
        }
        install(read.entries);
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

DbError::Kind DbError::kindOf(int sqliteCode)
{
    switch (sqliteCode & 0xff) {
    case SQLITE_READONLY:
    case SQLITE_CANTOPEN:
    case SQLITE_PERM:
    case SQLITE_AUTH:
        return Kind::Unwritable;
    case SQLITE_FULL:
        return Kind::Full;
    case SQLITE_NOTADB:
    case SQLITE_CORRUPT:
        return Kind::NotADiary;
    default:
        return Kind::Other;
    }
}

LocalDb::LocalDb(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
LocalDb::~LocalDb() = default;

std::unique_ptr<LocalDb> LocalDb::open(const QString& path)
{
    try {
        // Readable by the user alone from its first byte; its journal takes the same mode.
        createPrivateFile(path);
        SQLite::Database db(utf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        db.setBusyTimeout(2000);
        // Deleted content is overwritten, so a secret removed from settings leaves no trace.
        db.exec("PRAGMA secure_delete=ON");
        const int version = db.execAndGet("PRAGMA user_version").getInt();
        if (version > kSchemaVersion)
            throw DbError(QStringLiteral("%1 was written by a newer version of Velloria "
                                         "(schema %2); this version reads schema %3")
                              .arg(path)
                              .arg(version)
                              .arg(kSchemaVersion)
                              .toStdString(),
                          DbError::Kind::Newer);
        if (version != kSchemaVersion) {
            db.exec("BEGIN EXCLUSIVE");
            try {
                if (version == 0)
                    for (const char* sql : kCreateSchema)
                        db.exec(sql);
                db.exec("PRAGMA user_version = 1");
                db.exec("COMMIT");
            } catch (...) {
                db.exec("ROLLBACK");
                throw;
            }
        }
        // WAL keeps the file valid when the process dies at any moment; a read-only file stays
        // in its own journal mode and fails on the first write instead.
        if (!sqlite3_db_readonly(db.getHandle(), "main")) db.exec("PRAGMA journal_mode=WAL");
        if (!sqlite3_db_readonly(db.getHandle(), "main")) db.exec(kTimelineIndex);
        db.exec("PRAGMA synchronous=FULL");
        return std::unique_ptr<LocalDb>(new LocalDb(std::make_unique<Impl>(path, std::move(db))));
    } catch (const DbError&) {
        throw;
    } catch (const std::exception& e) {
        const auto* sqlite = dynamic_cast<const SQLite::Exception*>(&e);
        throw DbError(
            QStringLiteral("cannot open database %1: %2").arg(path, message(e)).toStdString(),
            sqlite ? DbError::kindOf(sqlite->getExtendedErrorCode()) : DbError::Kind::Other);
    }
}

bool LocalDb::readOnly() const
{
    return sqlite3_db_readonly(d->db.getHandle(), "main") == 1;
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
    try {
        d->db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const SQLite::Exception& e) {
        rethrow("cleaning the write-ahead log", e);
    }
}

QString LocalDb::path() const
{
    return d->path;
}

std::optional<QString> LocalDb::setting(const QString& key)
{
    try {
        auto& st = d->selectSetting;
        st.reset();
        st.bind(1, utf8(key));
        std::optional<QString> value;
        if (st.executeStep()) value = QString::fromStdString(st.getColumn("value").getString());
        st.reset();
        return value;
    } catch (const SQLite::Exception& e) {
        rethrow("reading a setting", e);
    }
}

void LocalDb::setSetting(const QString& key, const QString& value)
{
    try {
        d->setDurable(true);
        auto& st = d->insertSetting;
        st.bind(1, utf8(key));
        st.bind(2, utf8(value));
        d->write(st);
    } catch (const SQLite::Exception& e) {
        d->insertSetting.tryReset(); // reset() would throw the step's error again
        rethrow("writing a setting", e);
    }
}

qint64 LocalDb::cursor()
{
    try {
        auto& st = d->selectCursor;
        st.reset();
        if (!st.executeStep()) throw DbError("reading the sync cursor: the meta table has no row");
        const qint64 value = st.getColumn("cursor").getInt64();
        st.reset();
        return value;
    } catch (const SQLite::Exception& e) {
        rethrow("reading the sync cursor", e);
    }
}

void LocalDb::setCursor(qint64 cursor)
{
    try {
        d->setDurable(false);
        auto& st = d->updateCursor;
        st.bind(1, static_cast<int64_t>(cursor));
        d->write(st);
    } catch (const SQLite::Exception& e) {
        d->updateCursor.tryReset();
        rethrow("writing the sync cursor", e);
    }
}

void LocalDb::upsertEntry(const Entry& written)
{
    const Entry entry = asStored(written);
    try {
        d->setDurable(entry.dirty);
        bindRow(d->insertEntry, entry.toRow());
        d->write(d->insertEntry);
        d->refusals.remove(entry.id); // said of the row as it was
        if (d->loaded) {
            if (d->writesKnown && !d->entryWriteAt.contains(entry.id)) {
                std::optional<Entry> before = d->entries.byId(entry.id);
                if (before && before->deleted) before.reset();
                d->entryWriteAt.insert(entry.id, d->entryWrites.size());
                d->entryWrites.append({entry.id, std::move(before)});
            }
            if (entry.deleted && !d->wordsFreed) {
                const std::optional<Entry> before = d->entries.byId(entry.id);
                d->wordsFreed = before && holdsWords(*before);
            }
            d->entries.put(entry);
        } else {
            d->writesKnown = false;
            d->wordsFreed = d->wordsFreed || entry.deleted;
            if (d->loading) d->writtenWhileLoading.append(entry.listed());
        }
    } catch (const SQLite::Exception& e) {
        d->insertEntry.tryReset();
        rethrow("storing an entry", e);
    }
}

void LocalDb::upsertSummary(const Summary& summary)
{
    try {
        d->setDurable(false);
        bindRow(d->insertSummary, summary.toRow());
        d->write(d->insertSummary);
        d->summaryWrites = true;
    } catch (const SQLite::Exception& e) {
        d->insertSummary.tryReset();
        rethrow("storing a summary", e);
    }
}

void LocalDb::forgetDiary()
{
    allEntries(); // the mirror is whole before it is emptied
    try {
        d->setDurable(true);
        SQLite::Transaction tx(d->db);
        d->db.exec("DELETE FROM entries");
        d->db.exec("DELETE FROM summaries");
        d->db.exec("UPDATE meta SET cursor=0");
        tx.commit();
        d->entries.clear();
        d->refusals.clear();
        d->writesKnown = false;
    } catch (const SQLite::Exception& e) {
        rethrow("emptying the diary", e);
    }
}

LocalDb::Added LocalDb::addRecords(const QList<Entry>& entries, const QList<Summary>& summaries)
{
    ensureWhole();
    QSet<QString> periods;
    for (const Summary& s : allSummaries())
        periods.insert(s.periodType + QChar(u'\0') + s.periodKey);
    QList<Entry> added;
    Added written;
    try {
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
    } catch (const SQLite::Exception& e) {
        d->insertEntry.tryReset();
        d->insertSummary.tryReset();
        d->selectSummaryId.tryReset();
        rethrow("adding records", e);
    }
    for (const Entry& e : added)
        d->entries.put(e);
    if (!added.isEmpty()) d->writesKnown = false; // the lists are read whole
    return written;
}

void LocalDb::replaceWith(const QString& path)
{
    ensureWhole();
    try {
        SQLite::Database source(utf8(path), SQLite::OPEN_READONLY);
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
    } catch (const SQLite::Exception& e) {
        rethrow("restoring the diary", e);
    }
    d->entries.clear();
    d->refusals.clear();
    d->loaded = false;
    d->ensureLoaded();
    d->writesKnown = false;
    d->summaryWrites = true;
}

void LocalDb::ensureWhole()
{
    try {
        d->ensureLoaded();
    } catch (const SQLite::Exception& e) {
        rethrow("reading entries", e);
    }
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
        d->loading = QtConcurrent::run([path = d->path]() -> Impl::TableRead {
            try {
                SQLite::Database reader(utf8(path), SQLite::OPEN_READONLY);
                reader.exec(kReaderCache);
                SQLite::Statement all(reader, "SELECT * FROM entries");
                return {readAll<Entry>(all, Form::Listed), std::nullopt};
            } catch (const std::exception& e) {
                return {{}, std::string(e.what())};
            }
        });
    }
    const QFuture<Impl::TableRead> read = *d->loading;
    co_await read;
    if (!d->loaded) // no caller needed it first
        d->finish(read.result());
}

QList<Entry> LocalDb::firstEntries(int count)
{
    if (d->loaded) return d->entries.visible().mid(0, count);
    try {
        d->selectFirst.reset();
        d->selectFirst.bind(1, count);
        QList<Entry> first = readAll<Entry>(d->selectFirst, Form::Listed);
        d->selectFirst.clearBindings();
        return first;
    } catch (const SQLite::Exception& e) {
        d->selectFirst.tryReset();
        rethrow("reading the newest entries", e);
    }
}

QList<Entry> LocalDb::dirtyEntries()
{
    try {
        d->ensureLoaded();
    } catch (const SQLite::Exception& e) {
        rethrow("reading entries", e);
    }
    QList<Entry> dirty = d->entries.dirty();
    for (Entry& e : dirty)
        e = d->whole(e);
    return dirty;
}

QList<Entry> LocalDb::allEntries()
{
    try {
        d->ensureLoaded();
    } catch (const SQLite::Exception& e) {
        rethrow("reading entries", e);
    }
    return d->entries.visible();
}

QList<Summary> LocalDb::allSummaries()
{
    try {
        return readAll<Summary>(d->selectSummaries);
    } catch (const SQLite::Exception& e) {
        d->selectSummaries.tryReset();
        rethrow("reading summaries", e);
    }
}

std::optional<Entry> LocalDb::entryById(const QString& id)
{
    if (d->loaded && !d->entries.contains(id)) return std::nullopt;
    if (d->loaded) {
        const std::optional<Entry> listed = d->entries.byId(id);
        if (!listed->textCut) return listed;
    }
    return d->readWhole(id);
}

std::optional<Entry> LocalDb::listedEntry(const QString& id)
{
    if (d->loaded) return d->entries.byId(id);
    std::optional<Entry> e = d->readWhole(id);
    if (e) *e = e->listed();
    return e;
}

} // namespace velloria

namespace velloria {

struct DiaryReader::Impl {
    SQLite::Database db;
    SQLite::Statement count{db, "SELECT count(*) FROM entries"};
    SQLite::Statement after{db, "SELECT * FROM entries WHERE id > ? ORDER BY id LIMIT ?"};
    SQLite::Statement stampsAfter{
        db, "SELECT id, entry_date, created_at, updated_at, title, subtitle, length(text), "
            "deleted FROM entries WHERE id > ? ORDER BY id LIMIT ?"};
    SQLite::Statement one{db, "SELECT * FROM entries WHERE id = ?"};
    SQLite::Statement summaries{db, "SELECT * FROM summaries ORDER BY id"};
    SQLite::Statement summary{db, "SELECT * FROM summaries WHERE id = ?"};

    explicit Impl(SQLite::Database&& opened) : db(std::move(opened)) {}

    template <typename Record> std::optional<Record> byId(SQLite::Statement& st, const QString& id)
    {
        st.reset();
        st.bind(1, utf8(id));
        QList<Record> found = readAll<Record>(st);
        st.clearBindings();
        if (found.isEmpty()) return std::nullopt;
        return found.takeFirst();
    }
};

std::unique_ptr<DiaryReader> DiaryReader::open(const QString& path)
{
    try {
        SQLite::Database db(utf8(path), SQLite::OPEN_READONLY);
        db.setBusyTimeout(2000);
        db.exec(kReaderCache);
        return std::unique_ptr<DiaryReader>(new DiaryReader(std::make_unique<Impl>(std::move(db))));
    } catch (const SQLite::Exception& e) {
        rethrow("opening the diary for reading", e);
    }
}

DiaryReader::DiaryReader(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
DiaryReader::~DiaryReader() = default;

qint64 DiaryReader::entryCount()
{
    try {
        d->count.reset();
        const qint64 n = d->count.executeStep() ? d->count.getColumn(0).getInt64() : 0;
        d->count.reset();
        return n;
    } catch (const SQLite::Exception& e) {
        d->count.tryReset();
        rethrow("counting the entries", e);
    }
}

QList<Entry> DiaryReader::entriesAfter(const QString& afterId, int count)
{
    try {
        d->after.reset();
        d->after.bind(1, utf8(afterId));
        d->after.bind(2, count);
        QList<Entry> entries = readAll<Entry>(d->after);
        d->after.clearBindings();
        return entries;
    } catch (const SQLite::Exception& e) {
        d->after.tryReset();
        rethrow("reading entries", e);
    }
}

QList<DiaryReader::EntryStamp> DiaryReader::entryStampsAfter(const QString& afterId, int count)
{
    auto& st = d->stampsAfter;
    try {
        st.reset();
        st.bind(1, utf8(afterId));
        st.bind(2, count);
        QList<EntryStamp> stamps;
        const auto text = [&](int column) {
            const SQLite::Column c = st.getColumn(column);
            return QString::fromUtf8(c.getText(), c.getBytes());
        };
        while (st.executeStep())
            stamps.append({text(0), text(1), text(2), text(3), text(4), text(5),
                           st.getColumn(6).getInt64(), st.getColumn(7).getInt() != 0});
        st.reset();
        st.clearBindings();
        return stamps;
    } catch (const SQLite::Exception& e) {
        st.tryReset();
        rethrow("reading entries", e);
    }
}

std::optional<Entry> DiaryReader::entry(const QString& id)
{
    try {
        return d->byId<Entry>(d->one, id);
    } catch (const SQLite::Exception& e) {
        d->one.tryReset();
        rethrow("reading an entry", e);
    }
}

QList<Summary> DiaryReader::summaries()
{
    try {
        return readAll<Summary>(d->summaries);
    } catch (const SQLite::Exception& e) {
        d->summaries.tryReset();
        rethrow("reading the summaries", e);
    }
}

std::optional<Summary> DiaryReader::summary(const QString& id)
{
    try {
        return d->byId<Summary>(d->summary, id);
    } catch (const SQLite::Exception& e) {
        d->summary.tryReset();
        rethrow("reading a summary", e);
    }
}

} // namespace velloria
