/*
 * Keeps a full-text index of keyed texts in SQLite's FTS5 and finds the keys whose text contains
 * every term of a query. Opening registers a tokenizer that makes each character a token, then
 * creates a table that numbers the keys and a virtual table that holds the folded text under the
 * same number as rowid. Writing and querying share one folding function, so both sides agree on
 * case, width and white space. Failures reported by SQLiteCpp leave as DbError.
 */
#include "core/search.h"

#include "core/db.h"

#include <SQLiteCpp/SQLiteCpp.h>
#include <sqlite3.h>

namespace velloria {

namespace {

std::string utf8(const QString& s)
{
    return s.toStdString();
}

// The index's tokenizer: every UTF-8 character of the (already folded) text is one token, so
// that a phrase of tokens is a substring.
struct CharTokenizer {
    static int create(void*, const char**, int, Fts5Tokenizer** out)
    {
        // The tokenizer keeps no state, so the address of one static int serves as the handle for
        // every caller, and destroy has nothing to free.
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
            // The lead byte gives the length of the sequence: 0xE4 is below 0xF0, so that
            // character takes 3 bytes.
            int length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
            // A sequence cut short at the end of the input must not be read past `size`.
            length = std::min(length, size - at);
            if (const int rc = token(context, 0, text + at, length, at, at + length);
                rc != SQLITE_OK)
                return rc;
            at += length;
        }
        return SQLITE_OK;
    }
};

// FTS5 hands out its API by writing it through a pointer bound to this query. Without FTS5 the
// prepare fails and the result stays null, which the caller has to check.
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
    // Quoting makes FTS5 read words such as AND or * as text, not as operators: say "hi" becomes
    // "say ""hi""".
    QString quoted = term;
    quoted.replace(QLatin1Char('"'), QStringLiteral("\"\""));
    return QLatin1Char('"') + quoted + QLatin1Char('"');
}

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\u201C' || c == u'\u201D';
}

} // namespace

// A run of white space becomes a single space even at the ends, so callers that want none there
// trim the result themselves.
QString foldForSearch(const QString& text)
{
    const QString folded = text.normalized(QString::NormalizationForm_KC).toLower();
    QString out;
    out.reserve(folded.size());
    bool inSpace = false;
    for (const QChar c : folded) {
        if (c.isSpace()) {
            if (!inSpace) out += u' ';
            inSpace = true;
        } else {
            out += c;
            inSpace = false;
        }
    }
    return out;
}

// Outside quotes, white space and punctuation end a term; inside, they belong to it. So a-b "c, d"
// gives a, b and "c, d" as three terms. Any quote character toggles the state, whichever kind
// opened it, and an unclosed quote runs to the end of the query.
QStringList searchTerms(const QString& query)
{
    QStringList terms;
    QString current;
    const auto finish = [&] {
        const QString term = foldForSearch(current).trimmed();
        if (!term.isEmpty()) terms << term;
        current.clear();
    };
    bool quoted = false;
    for (const QChar c : query) {
        if (isQuote(c)) {
            finish();
            quoted = !quoted;
        } else if (!quoted && (c.isSpace() || c.isPunct())) {
            finish();
        } else {
            current += c;
        }
    }
    finish();
    return terms;
}

// `db` has to stay the first member: the statements are prepared on it during construction, which
// also means the docs table must exist by then.
struct SearchIndex::Impl {
    SQLite::Database db;
    SQLite::Statement addKey{db, "INSERT OR IGNORE INTO docs (key) VALUES (?)"};
    SQLite::Statement findKey{db, "SELECT id FROM docs WHERE key = ?"};

    explicit Impl(SQLite::Database&& opened) : db(std::move(opened)) {}

    qint64 idOf(const QString& key, bool create)
    {
        // A key already present is ignored by the insert and keeps its id, so the lookup below
        // serves new and old keys alike. Without `create`, an unknown key gives -1.
        if (create) {
            addKey.bind(1, utf8(key));
            addKey.exec();
            addKey.reset();
        }
        findKey.bind(1, utf8(key));
        const qint64 id = findKey.executeStep() ? findKey.getColumn(0).getInt64() : -1;
        // Resetting ends the read and readies the statement for the next key; the id has to be
        // taken out first.
        findKey.reset();
        return id;
    }
};

std::unique_ptr<SearchIndex> SearchIndex::open(const QString& path)
{
    try {
        SQLite::Database db(utf8(path), SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE);
        fts5_api* fts5 = fts5Of(db.getHandle());
        if (!fts5) throw DbError("this SQLite has no full-text search (FTS5)");
        static fts5_tokenizer tokenizer{&CharTokenizer::create, &CharTokenizer::destroy,
                                        &CharTokenizer::tokenize};
        // Tokenizers are registered per connection, so this comes before any use of the texts
        // table, whose definition refers to the same name.
        if (fts5->xCreateTokenizer(fts5, "velloria_chars", nullptr, &tokenizer, nullptr) !=
            SQLITE_OK)
            throw DbError("cannot register the search tokenizer");
        // Derived data: a write lost to a power cut is indexed again, so commits need not wait
        // for the disk.
        db.exec("PRAGMA journal_mode=WAL");
        db.exec("PRAGMA synchronous=NORMAL");
        db.exec(
            "CREATE TABLE IF NOT EXISTS docs (id INTEGER PRIMARY KEY, key TEXT UNIQUE NOT NULL)");
        db.exec("CREATE VIRTUAL TABLE IF NOT EXISTS texts USING fts5(body, "
                "tokenize='velloria_chars')");
        return std::unique_ptr<SearchIndex>(new SearchIndex(std::make_unique<Impl>(std::move(db))));
    } catch (const SQLite::Exception& e) {
        throw DbError(std::string("opening the search index: ") + e.what());
    }
}

SearchIndex::SearchIndex(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
// Defined here because destroying the unique_ptr needs the complete Impl.
SearchIndex::~SearchIndex() = default;

void SearchIndex::put(const QString& key, const QString& text)
{
    put(QList<Text>{{key, text}});
}

void SearchIndex::put(const QList<Text>& texts)
{
    try {
        // One transaction covers the whole list: an exception before the commit rolls all of it
        // back.
        SQLite::Transaction tx(d->db);
        SQLite::Statement drop(d->db, "DELETE FROM texts WHERE rowid = ?");
        SQLite::Statement add(d->db, "INSERT INTO texts (rowid, body) VALUES (?, ?)");
        for (const Text& t : texts) {
            const qint64 id = d->idOf(t.key, true);
            // The old row goes first, so that a text indexed again, or a key listed twice, leaves
            // one row holding the latest text.
            drop.bind(1, static_cast<int64_t>(id));
            drop.exec();
            drop.reset();
            add.bind(1, static_cast<int64_t>(id));
            add.bind(2, utf8(foldForSearch(t.text)));
            add.exec();
            add.reset();
        }
        tx.commit();
    } catch (const SQLite::Exception& e) {
        throw DbError(std::string("indexing a text: ") + e.what());
    }
}

void SearchIndex::remove(const QString& key)
{
    try {
        const qint64 id = d->idOf(key, false);
        if (id < 0) return;
        // Text and key go together, so a failure between the two deletes leaves both in place.
        SQLite::Transaction tx(d->db);
        SQLite::Statement drop(d->db, "DELETE FROM texts WHERE rowid = ?");
        drop.bind(1, static_cast<int64_t>(id));
        drop.exec();
        SQLite::Statement forget(d->db, "DELETE FROM docs WHERE id = ?");
        forget.bind(1, static_cast<int64_t>(id));
        forget.exec();
        tx.commit();
    } catch (const SQLite::Exception& e) {
        throw DbError(std::string("removing a text from the index: ") + e.what());
    }
}

QStringList SearchIndex::search(const QString& query)
{
    const QStringList terms = searchTerms(query);
    // A query of only blanks, quotes or punctuation has no terms and finds nothing, without
    // running a MATCH.
    if (terms.isEmpty()) return {};
    QStringList phrases;
    for (const QString& term : terms)
        phrases << phrase(term);
    try {
        SQLite::Statement st(d->db, "SELECT docs.key FROM texts JOIN docs ON docs.id = "
                                    "texts.rowid WHERE texts MATCH ?");
        // The terms a and b become "a" AND "b": both must occur, in any order. The statement sets
        // no order for the keys it returns.
        st.bind(1, utf8(phrases.join(QStringLiteral(" AND "))));
        QStringList keys;
        while (st.executeStep())
            keys << QString::fromStdString(st.getColumn(0).getString());
        return keys;
    } catch (const SQLite::Exception& e) {
        throw DbError(std::string("searching: ") + e.what());
    }
}

} // namespace velloria
