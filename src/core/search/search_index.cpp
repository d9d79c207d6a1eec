/*
 * Keeps a searchable copy of the diary's texts in an SQLite file: `docs` has a row per key with
 * its stamp, order and written amount, and `texts` has the folded body under the same id. put()
 * and remove() change both tables in one transaction, so an id found in one can be looked up in
 * the other. A search runs from folded terms through matches(), which yields ids sorted by an
 * order table held in memory, to keyOf(), which turns an id back into its key. Removals are
 * counted in `unpurged` until purge() merges the full-text index and empties the log. SQLite's
 * errors come out as SearchIndexError.
 */
#include "core/search/search_index.h"

#include "core/search/query.h"
#include "core/storage/sqlite_file.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

#include <QFile>

#include <algorithm>

namespace velloria {

namespace {

// Raised whenever the tokenizer, the folding, the tables or what a text's words are change: an
// index of another version is built again. 2: summaries as their words, not their Markdown;
// removals counted until purged. 3: how much of each entry was written, for the record of the
// writing.
constexpr int kIndexVersion = 3;

// The index's tokenizer: every UTF-8 character of the (already folded) text is one token, so
// that a phrase of tokens is a substring.
struct CharTokenizer {
    static int create(void*, const char**, int, Fts5Tokenizer** out)
    {
        // The tokenizer has no state, but FTS5 needs a handle to pass around: the address of a
        // static serves, and destroy() has nothing to free.
        static int instance = 0;
        *out = reinterpret_cast<Fts5Tokenizer*>(&instance);
        return SQLITE_OK;
    }
    static void destroy(Fts5Tokenizer*) {}
    static int tokenize(Fts5Tokenizer*, void* context, int, const char* text, int size,
                        int (*token)(void*, int, const char*, int, int, int))
    {
        int at = 0;
        while (at < size) {
            const auto lead = static_cast<unsigned char>(text[at]);
            // The lead byte tells the length: "a中" is the bytes 61 E4 B8 AD, so it gives the
            // tokens [0,1) and [1,4).
            int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // A sequence cut short at the end stays within the buffer, and the length is still at
            // least 1, so the loop ends.
            length = std::min(length, size - at);
            // With flags 0 each token takes the next position, which is what makes a phrase match
            // adjacent characters. An error from the callback has to stop the scan and reach FTS5.
            if (const int rc = token(context, 0, text + at, length, at, at + length);
                rc != SQLITE_OK)
                return rc;
            at += length;
        }
        return SQLITE_OK;
    }
};

// FTS5 hands out its API through a bound pointer: stepping the statement makes fts5() write the
// address into `api`. It stays null when the function does not exist and the statement cannot be
// prepared.
fts5_api* fts5Of(sqlite3* db)
{
    fts5_api* api = nullptr;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v2(db, "SELECT fts5(?1)", -1, &st, nullptr) == SQLITE_OK) {
        sqlite3_bind_pointer(st, 1, static_cast<void*>(&api), "fts5_api_ptr", nullptr);
        sqlite3_step(st);
    }
    sqlite3_finalize(st);
    return api;
}

// An FTS5 phrase of `term`: double quotes doubled inside.
QString phrase(const QString& term)
{
    // The term a"b becomes "a""b". Inside the quotes AND, * and - are plain text to FTS5, so what
    // the user types cannot act as an operator.
    QString quoted = term;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

// The first key after every key that starts with `prefix`.
QString pastPrefix(const QString& prefix)
{
    // "entry-" gives "entry.", as '.' follows '-'; keys compare byte by byte, so each key with the
    // prefix sorts below it. The prefix must not be empty.
    QString past = prefix;
    past.back() = QChar(past.back().unicode() + 1);
    return past;
}

} // namespace

// `db` stands first because the statements are compiled against it on construction and must be
// destroyed before it. The tables and the tokenizer therefore have to exist before an Impl is
// made.
struct SearchIndex::Impl {
    SQLite::Database db;
    // An update keeps the row's id, where a REPLACE would give it a new one and orphan the body in
    // `texts`. RETURNING gives the id in both cases.
    SQLite::Statement upsert{db, "INSERT INTO docs (key, stamp, ord, written) VALUES (?, ?, ?, ?) "
                                 "ON CONFLICT (key) DO UPDATE SET stamp = excluded.stamp, "
                                 "ord = excluded.ord, written = excluded.written RETURNING id"};
    SQLite::Statement findKey{db, "SELECT id FROM docs WHERE key = ?"};
    SQLite::Statement keyOf{db, "SELECT key FROM docs WHERE id = ?"};
    SQLite::Statement dropText{db, "DELETE FROM texts WHERE rowid = ?"};
    SQLite::Statement addText{db, "INSERT INTO texts (rowid, body) VALUES (?, ?)"};
    SQLite::Statement dropDoc{db, "DELETE FROM docs WHERE id = ?"};
    SQLite::Statement match{db, "SELECT rowid FROM texts WHERE texts MATCH ?"};
    // Open below and closed above: the last key of one step is the `after` of the next, so steps
    // neither overlap nor leave a gap.
    SQLite::Statement range{db, "SELECT key, stamp FROM docs WHERE key > ? AND key <= ?"};
    SQLite::Statement rangeOpen{db, "SELECT key, stamp FROM docs WHERE key > ? AND key < ?"};
    // The table holds a single row that adds up: 2 removals and then 3 leave 5.
    SQLite::Statement countRemoved{db, "INSERT INTO unpurged (id, removed) VALUES (1, ?) "
                                       "ON CONFLICT (id) DO UPDATE SET removed = removed + "
                                       "excluded.removed"};
    // The order of every document, by id: read at the first search, then kept.
    std::vector<qint64> order;
    bool orderRead = false;

    explicit Impl(SQLite::Database&& opened) : db(std::move(opened)) {}

    void setOrder(qint64 id, qint64 ord)
    {
        // Before the first search there is nothing to keep current; readOrder() will take this
        // value from `docs`.
        if (!orderRead) return;
        if (id >= qint64(order.size())) order.resize(id + 1, 0);
        order[id] = ord;
    }
    void readOrder()
    {
        if (orderRead) return;
        SQLite::Statement all(db, "SELECT id, ord FROM docs");
        while (all.executeStep()) {
            const qint64 id = all.getColumn(0).getInt64();
            if (id >= qint64(order.size())) order.resize(id + 1, 0);
            order[id] = all.getColumn(1).getInt64();
        }
        // Set only after the whole read, so that one that throws midway is done again by the next
        // search.
        orderRead = true;
    }
};

std::unique_ptr<SearchIndex> SearchIndex::open(const QString& path, DataKeyPtr key)
{
    SqliteFileSpec spec;
    spec.key = std::move(key);
    spec.version = kIndexVersion;
    spec.oldest = kIndexVersion; // an index of another version is built again
    // Derived data: a write lost to a power cut is indexed again, so commits need not wait for
    // the disk. What is deleted is overwritten, freed pages included (purge() does the rest).
    spec.durability = SqliteFileSpec::Durability::Normal;
    // A catch-up reads the whole index once; a search reads the pages of its terms, which the
    // system's file cache holds as well.
    spec.cacheKiB = 512;
    // SQLite knows a custom tokenizer per connection, so it is registered at every opening, not
    // just when the tables are created.
    spec.prepare = &SearchIndex::prepare;
    spec.create = [](SQLite::Database& db, int) {
        // `written` may be NULL, for texts whose amount is not counted. The UNIQUE on `key` is
        // what the upsert's conflict clause relies on, and its index serves the key ranges.
        db.exec("CREATE TABLE docs (id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL, "
                "stamp INTEGER NOT NULL, ord INTEGER NOT NULL, written INTEGER)");
        // columnsize=0 leaves out the token count of each row, which ranking by relevance would
        // use; results here are sorted by `ord`.
        db.exec("CREATE VIRTUAL TABLE texts USING fts5(body, tokenize='velloria_chars', "
                "columnsize=0)");
        // How many texts were removed since the last purge: kept in the file, so that a purge
        // the app had no time for runs at the next start.
        db.exec("CREATE TABLE unpurged (id INTEGER PRIMARY KEY CHECK (id = 1), "
                "removed INTEGER NOT NULL)");
    };
    try {
        SqliteFile file = openSqliteFile(path, spec);
        if (file.readOnly) throw SearchIndexError("the search index cannot be written");
        // Compiling the statements happens inside the try too, so a file whose tables do not fit
        // them fails as a SearchIndexError.
        return std::unique_ptr<SearchIndex>(
            new SearchIndex(std::make_unique<Impl>(std::move(file.db))));
    } catch (const SearchIndexError&) {
        throw;
    } catch (const std::exception& e) {
        const StorageError error = StorageError::of("opening the search index", e);
        throw SearchIndexError(error.what(), error.kind);
    }
}

void SearchIndex::prepare(SQLite::Database& db)
{
    fts5_api* fts5 = fts5Of(db.getHandle());
    if (!fts5) throw SearchIndexError("this SQLite has no full-text search (FTS5)");
    static fts5_tokenizer tokenizer{&CharTokenizer::create, &CharTokenizer::destroy,
                                    &CharTokenizer::tokenize};
    if (fts5->xCreateTokenizer(fts5, "velloria_chars", nullptr, &tokenizer, nullptr) != SQLITE_OK)
        throw SearchIndexError("cannot register the search tokenizer");
}

SearchIndex::SearchIndex(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
SearchIndex::~SearchIndex() = default;

// The batch is stored whole or not at all. A key already present gets its new body under its old
// id; for a new key the delete simply finds no row.
void SearchIndex::put(const QList<Text>& texts)
{
    try {
        SQLite::Transaction tx(d->db);
        for (const Text& t : texts) {
            d->upsert.reset();
            d->upsert.bind(1, utf8(t.key));
            d->upsert.bind(2, static_cast<int64_t>(t.stamp));
            d->upsert.bind(3, static_cast<int64_t>(t.order));
            // A negative amount becomes NULL, which writtenBy() skips, while 0 counts as a text.
            // The NULL is bound explicitly because a reset keeps the previous text's value.
            if (t.written >= 0)
                d->upsert.bind(4, static_cast<int64_t>(t.written));
            else
                d->upsert.bind(4);
            d->upsert.executeStep();
            // The id is read before the reset, which discards the returned row; the reset ends the
            // statement, which must not be running at the commit.
            const qint64 id = d->upsert.getColumn(0).getInt64();
            d->upsert.reset();
            d->dropText.bind(1, static_cast<int64_t>(id));
            d->dropText.exec();
            d->dropText.reset();
            d->addText.bind(1, static_cast<int64_t>(id));
            // Folded just as searchTerms() folds a query: "ＡＢＣ" is stored as "abc", which the
            // query "Abc" also becomes.
            d->addText.bind(2, utf8(foldForSearch(t.text)));
            d->addText.exec();
            d->addText.reset();
            d->setOrder(id, t.order);
        }
        tx.commit();
    } catch (const SQLite::Exception& e) {
        // The transaction has rolled back by now. tryReset() does not throw, so the statements are
        // freed for reuse and the first error is the one reported.
        d->upsert.tryReset();
        d->dropText.tryReset();
        d->addText.tryReset();
        throw SearchIndexError(std::string("indexing a text: ") + e.what());
    }
}

// Returns how many texts were really removed: a key that is unknown, or given a second time, is
// passed over.
int SearchIndex::remove(const QStringList& keys)
{
    int removed = 0;
    try {
        SQLite::Transaction tx(d->db);
        for (const QString& key : keys) {
            d->findKey.reset();
            d->findKey.bind(1, utf8(key));
            if (!d->findKey.executeStep()) continue;
            const qint64 id = d->findKey.getColumn(0).getInt64();
            d->findKey.reset();
            d->dropText.bind(1, static_cast<int64_t>(id));
            d->dropText.exec();
            d->dropText.reset();
            d->dropDoc.bind(1, static_cast<int64_t>(id));
            d->dropDoc.exec();
            d->dropDoc.reset();
            // SQLite may give a freed id to a later text; put() then sets its order. Before the
            // first search the vector is empty and the test fails.
            if (id < qint64(d->order.size())) d->order[id] = 0;
            ++removed;
        }
        d->findKey.reset();
        // Counted in the same transaction as the deletions, so a crash cannot leave removed texts
        // that no purge knows of.
        if (removed > 0) {
            d->countRemoved.bind(1, removed);
            d->countRemoved.exec();
            d->countRemoved.reset();
        }
        tx.commit();
        return removed;
    } catch (const SQLite::Exception& e) {
        d->findKey.tryReset();
        d->dropText.tryReset();
        d->dropDoc.tryReset();
        d->countRemoved.tryReset();
        throw SearchIndexError(std::string("removing a text from the index: ") + e.what());
    }
}

void SearchIndex::purge()
{
    try {
        // The full-text index keeps a removed text's characters, with their places, in its
        // segments until they are merged: merged into one, nothing of it is left. The log then
        // goes into the file and is emptied, taking the pages that held it before.
        {
            SQLite::Transaction tx(d->db);
            // Writing to the column named after the table is how FTS5 takes commands. Clearing the
            // count in the same transaction keeps the purge wanted if the merge fails.
            d->db.exec("INSERT INTO texts (texts) VALUES ('optimize')");
            d->db.exec("DELETE FROM unpurged");
            tx.commit();
        }
        // Has to come after the commit: SQLite refuses a checkpoint on a connection inside a write
        // transaction.
        d->db.exec("PRAGMA wal_checkpoint(TRUNCATE)");
    } catch (const SQLite::Exception& e) {
        throw SearchIndexError(std::string("purging the index: ") + e.what());
    }
}

bool SearchIndex::purgeWanted()
{
    try {
        // count(*) gives a row even from an empty table, where execAndGet() would throw for want
        // of one.
        return d->db.execAndGet("SELECT count(*) FROM unpurged WHERE removed > 0").getInt() > 0;
    } catch (const SQLite::Exception& e) {
        throw SearchIndexError(std::string("reading the index: ") + e.what());
    }
}

QHash<QString, qint64> SearchIndex::stamps(const QString& prefix, const QString& after,
                                           const QString& upTo)
{
    // An empty `upTo` means to the end of the prefix. After "a5" up to "b2" reads keys above
    // "entry-a5" through "entry-b2"; with no `upTo` it reads on to just below "entry.".
    SQLite::Statement& st = upTo.isEmpty() ? d->rangeOpen : d->range;
    try {
        st.reset();
        st.bind(1, utf8(prefix + after));
        st.bind(2, utf8(upTo.isEmpty() ? pastPrefix(prefix) : prefix + upTo));
        QHash<QString, qint64> found;
        while (st.executeStep())
            found.insert(QString::fromStdString(st.getColumn(0).getString()),
                         st.getColumn(1).getInt64());
        st.reset();
        return found;
    } catch (const SQLite::Exception& e) {
        st.tryReset();
        throw SearchIndexError(std::string("reading the index: ") + e.what());
    }
}

qint64 SearchIndex::size()
{
    try {
        return d->db.execAndGet("SELECT count(*) FROM docs").getInt64();
    } catch (const SQLite::Exception& e) {
        throw SearchIndexError(std::string("reading the index: ") + e.what());
    }
}

// Shifting drops the low bits of the order and groups by the rest: with a shift of 36, (1 << 36) +
// 5 and (1 << 36) + 9 both fall in group 1. Groups come in ascending order.
QList<SearchIndex::Sum> SearchIndex::writtenBy(const QString& prefix, int orderShift)
{
    try {
        SQLite::Statement sums(d->db, "SELECT ord >> ?, count(*), sum(written) FROM docs "
                                      "WHERE key > ? AND key < ? AND written IS NOT NULL "
                                      "GROUP BY 1 ORDER BY 1");
        sums.bind(1, orderShift);
        sums.bind(2, utf8(prefix));
        sums.bind(3, utf8(pastPrefix(prefix)));
        QList<Sum> found;
        while (sums.executeStep())
            found.append({sums.getColumn(0).getInt64(), sums.getColumn(1).getInt(),
                          sums.getColumn(2).getInt64()});
        return found;
    } catch (const SQLite::Exception& e) {
        throw SearchIndexError(std::string("reading the index: ") + e.what());
    }
}

// The terms must already be folded. "ab" and "c d" become the query "ab" AND "c d", so a text has
// to hold both, in any order.
std::vector<qint64> SearchIndex::matches(const QStringList& terms)
{
    if (terms.isEmpty()) return {};
    QStringList phrases;
    for (const QString& term : terms)
        phrases << phrase(term);
    try {
        d->readOrder();
        d->match.reset();
        d->match.bind(1, utf8(phrases.join(QStringLiteral(" AND "))));
        std::vector<qint64> ids;
        while (d->match.executeStep())
            ids.push_back(d->match.getColumn(0).getInt64());
        d->match.reset();
        const auto orderOf = [this](qint64 id) {
            return id < qint64(d->order.size()) ? d->order[id] : 0;
        };
        // Largest order first, equal orders by larger id, so the sequence is fully determined and
        // pages cut from it do not shift.
        std::sort(ids.begin(), ids.end(), [&](qint64 a, qint64 b) {
            const qint64 x = orderOf(a), y = orderOf(b);
            return x != y ? x > y : a > b;
        });
        return ids;
    } catch (const SQLite::Exception& e) {
        d->match.tryReset();
        throw SearchIndexError(std::string("searching: ") + e.what());
    }
}

// Gives an empty string for an id no longer in `docs`; it carries neither key prefix, so the
// worker's find() passes over it.
QString SearchIndex::keyOf(qint64 document)
{
    try {
        d->keyOf.reset();
        d->keyOf.bind(1, static_cast<int64_t>(document));
        QString key;
        if (d->keyOf.executeStep()) key = QString::fromStdString(d->keyOf.getColumn(0).getString());
        d->keyOf.reset();
        return key;
    } catch (const SQLite::Exception& e) {
        d->keyOf.tryReset();
        throw SearchIndexError(std::string("reading the index: ") + e.what());
    }
}

QStringList SearchIndex::search(const QString& query)
{
    QStringList keys;
    // A blank query has no terms, so matches() returns nothing and so does this.
    for (const qint64 id : matches(searchTerms(query)))
        keys << keyOf(id);
    return keys;
}

} // namespace velloria
