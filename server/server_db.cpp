/*
 * Keeps accounts, sign-in tokens, entries and period summaries in one SQLite file. Changes to an
 * account's entries and summaries take numbers from a single per-account counter, nextSeq, and
 * changesSince hands a client whatever lies above the number it last saw. Changing an entry marks
 * the summaries covering its date stale, and writeSummary builds or rebuilds them from the stored
 * entries. Public methods take m_lock and group their writes in a transaction; the helpers
 * nextSeq, entryJson, markStale and writeSummary take no lock and rely on the caller holding it.
 * An exception rolls the transaction back, including the numbers drawn.
 */
#include "server_db.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCryptographicHash>
#include <QDateTime>
#include <QRandomGenerator>

#include <crypt.h>
#include <set>
#include <stdexcept>
#include <sys/random.h>

namespace velloria::server {

namespace {

// Run at every start, so each statement has to tolerate an existing object; a column changed here
// does not reach a file that already has the table. Deleted entries keep their row with deleted =
// 1, so that a sync can report them. The UNIQUE constraint on summaries is what lets writeSummary
// replace a period's summary under another id.
const char* const kSchema[] = {
    "CREATE TABLE IF NOT EXISTS accounts (phone TEXT PRIMARY KEY, hash TEXT NOT NULL, "
    "seq INTEGER NOT NULL DEFAULT 0)",
    "CREATE TABLE IF NOT EXISTS tokens (digest BLOB PRIMARY KEY, phone TEXT NOT NULL)",
    "CREATE TABLE IF NOT EXISTS entries (phone TEXT NOT NULL, id TEXT NOT NULL, "
    "entry_date TEXT NOT NULL, title TEXT NOT NULL DEFAULT '', subtitle TEXT NOT NULL DEFAULT '', "
    "text TEXT NOT NULL DEFAULT '', polish_status TEXT NOT NULL DEFAULT 'pending', "
    "created_at TEXT NOT NULL, updated_at TEXT NOT NULL DEFAULT '', "
    "deleted INTEGER NOT NULL DEFAULT 0, seq INTEGER NOT NULL, PRIMARY KEY (phone, id))",
    "CREATE INDEX IF NOT EXISTS entries_by_seq ON entries (phone, seq)",
    "CREATE INDEX IF NOT EXISTS entries_by_date ON entries (phone, entry_date)",
    "CREATE TABLE IF NOT EXISTS summaries (phone TEXT NOT NULL, id TEXT NOT NULL, "
    "period_type TEXT NOT NULL, period_key TEXT NOT NULL, start_date TEXT NOT NULL, "
    "end_date TEXT NOT NULL, title TEXT NOT NULL, content TEXT NOT NULL, "
    "stale INTEGER NOT NULL DEFAULT 0, generated_at TEXT NOT NULL, updated_at TEXT NOT NULL, "
    "seq INTEGER NOT NULL, PRIMARY KEY (phone, id), UNIQUE (phone, period_type, period_key))",
    "CREATE INDEX IF NOT EXISTS summaries_by_seq ON summaries (phone, seq)",
};

std::string utf8(const QString& s)
{
    return s.toStdString();
}

QString text(const SQLite::Column& c)
{
    // The byte count is passed along so that text containing a NUL is not cut short there.
    return QString::fromUtf8(c.getText(), c.getBytes());
}

std::string now()
{
    // Local time without a zone, in a fixed width, so that sorting the text sorts by time, as
    // ORDER BY created_at in writeSummary does.
    return utf8(QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")));
}

// Gives two hex digits per byte: 32 bytes become the 64 characters of a token, 8 bytes the 16
// characters of a summary id.
std::string randomHex(int bytes)
{
    std::string raw(size_t(bytes), '\0');
    size_t got = 0;
    while (got < raw.size()) {
        // getrandom may deliver fewer bytes than asked for, so the loop goes on from where the
        // last call stopped.
        const ssize_t n = getrandom(raw.data() + got, raw.size() - got, 0);
        if (n < 0) throw std::runtime_error("getrandom failed");
        got += size_t(n);
    }
    return QByteArray::fromStdString(raw).toHex().toStdString();
}

// The same token gives the same 32 bytes each time, so a row can be looked up by digest. Unlike a
// password, a token is itself 32 random bytes, so it needs neither salt nor slow hashing.
std::vector<unsigned char> digestOf(const std::string& token)
{
    const QByteArray d =
        QCryptographicHash::hash(QByteArray::fromStdString(token), QCryptographicHash::Sha256);
    return {d.begin(), d.end()};
}

bool equalInConstantTime(const std::string& a, const std::string& b)
{
    if (a.size() != b.size()) return false;
    unsigned char diff = 0;
    // Collects the differences of all bytes instead of stopping at the first, so the time taken
    // does not tell how many leading characters were right.
    for (size_t i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

// The setting may be a fresh salt or a complete stored hash: crypt reads the method, cost and salt
// from its front. Hashing a password with its own stored hash as the setting therefore gives that
// hash back.
std::string bcrypt(const std::string& password, const std::string& setting)
{
    crypt_data data{};
    const char* out = crypt_r(password.c_str(), setting.c_str(), &data);
    // Failure may come as null or as a string starting with '*', which no bcrypt hash does. The
    // result lies inside data, so it is copied into the returned string before data goes away.
    if (!out || out[0] == '*') throw std::runtime_error("bcrypt failed");
    return out;
}

std::string newBcryptHash(const std::string& password, int cost)
{
    char salt[CRYPT_GENSALT_OUTPUT_SIZE];
    // With no random bytes passed in, the library takes them from the system. The cost is an
    // exponent, so 10 means 1024 rounds and each step up doubles the time; a cost outside bcrypt's
    // range makes this fail.
    if (!crypt_gensalt_rn("$2b$", static_cast<unsigned long>(cost), nullptr, 0, salt, sizeof salt))
        throw std::runtime_error("crypt_gensalt failed");
    return bcrypt(password, salt);
}

// Reads columns by name from the row the statement stands on, so the query must select all of them
// and executeStep must have returned true.
Json summaryRow(SQLite::Statement& st)
{
    Json s = Json::object();
    s["id"] = st.getColumn("id").getString();
    s["period_type"] = st.getColumn("period_type").getString();
    s["period_key"] = st.getColumn("period_key").getString();
    s["start_date"] = st.getColumn("start_date").getString();
    s["end_date"] = st.getColumn("end_date").getString();
    s["title"] = st.getColumn("title").getString();
    s["content"] = st.getColumn("content").getString();
    s["stale"] = st.getColumn("stale").getInt() != 0;
    s["generated_at"] = st.getColumn("generated_at").getString();
    s["updated_at"] = st.getColumn("updated_at").getString();
    s["seq"] = st.getColumn("seq").getInt64();
    return s;
}

Json entryRow(SQLite::Statement& st)
{
    Json e = Json::object();
    e["id"] = st.getColumn("id").getString();
    e["entry_date"] = st.getColumn("entry_date").getString();
    e["title"] = st.getColumn("title").getString();
    e["subtitle"] = st.getColumn("subtitle").getString();
    e["text"] = st.getColumn("text").getString();
    e["polish_status"] = st.getColumn("polish_status").getString();
    e["created_at"] = st.getColumn("created_at").getString();
    e["updated_at"] = st.getColumn("updated_at").getString();
    // A deleted entry goes out with its text and this flag set; the flag is how a client learns of
    // the deletion.
    e["deleted"] = st.getColumn("deleted").getInt() != 0;
    e["seq"] = st.getColumn("seq").getInt64();
    return e;
}

} // namespace

ServerDb::ServerDb(const std::string& path, int bcryptCost)
    : m_db(std::make_unique<SQLite::Database>(path, SQLite::OPEN_READWRITE | SQLite::OPEN_CREATE)),
      m_cost(bcryptCost)
{
    // With a write-ahead log, synchronous=NORMAL syncs less often than FULL: a power cut can lose
    // the latest commits but does not corrupt the file.
    m_db->exec("PRAGMA journal_mode=WAL");
    m_db->exec("PRAGMA synchronous=NORMAL");
    for (const char* sql : kSchema)
        m_db->exec(sql);
}

ServerDb::~ServerDb() = default;

void ServerDb::setAccount(const std::string& phone, const std::string& password)
{
    // Hashed before the lock is taken, since bcrypt is slow by design and would hold up all other
    // database work.
    const std::string hash = newBcryptHash(password, m_cost);
    std::lock_guard guard(m_lock);
    // The conflict branch touches nothing but the hash. INSERT OR REPLACE would put seq back to 0,
    // and clients holding a higher cursor would then miss new changes.
    SQLite::Statement st(*m_db, "INSERT INTO accounts (phone, hash) VALUES (?, ?) "
                                "ON CONFLICT (phone) DO UPDATE SET hash = excluded.hash");
    st.bind(1, phone);
    st.bind(2, hash);
    st.exec();
}

bool ServerDb::hasAccount(const std::string& phone)
{
    std::lock_guard guard(m_lock);
    SQLite::Statement st(*m_db, "SELECT 1 FROM accounts WHERE phone = ?");
    st.bind(1, phone);
    return st.executeStep();
}

bool ServerDb::hasEntries(const std::string& phone)
{
    std::lock_guard guard(m_lock);
    // Looks at deleted rows too, so an account that once had entries still counts as having some.
    SQLite::Statement st(*m_db, "SELECT 1 FROM entries WHERE phone = ? LIMIT 1");
    st.bind(1, phone);
    return st.executeStep();
}

std::optional<std::string> ServerDb::signIn(const std::string& phone, const std::string& password)
{
    // The lock is held for reading the hash and again for storing the token, but not during the
    // bcrypt call between them.
    std::string stored;
    {
        std::lock_guard guard(m_lock);
        SQLite::Statement st(*m_db, "SELECT hash FROM accounts WHERE phone = ?");
        st.bind(1, phone);
        if (st.executeStep()) stored = st.getColumn(0).getString();
    }
    // An unknown phone costs the same hashing time as a wrong password.
    static const std::string decoy = newBcryptHash(randomHex(16), 4);
    const std::string& setting = stored.empty() ? decoy : stored;
    const bool match = equalInConstantTime(bcrypt(password, setting), setting);
    // The test for an empty hash is needed beside the match, because for an unknown phone the
    // comparison ran against the decoy and says nothing about an account.
    if (stored.empty() || !match) return std::nullopt;

    // Each sign-in adds a row and leaves earlier ones, so one account can be signed in on several
    // devices.
    const std::string token = randomHex(32);
    const auto digest = digestOf(token);
    std::lock_guard guard(m_lock);
    SQLite::Statement st(*m_db, "INSERT INTO tokens (digest, phone) VALUES (?, ?)");
    st.bind(1, digest.data(), int(digest.size()));
    st.bind(2, phone);
    st.exec();
    return token;
}

std::optional<std::string> ServerDb::accountOf(const std::string& token)
{
    // Tokens from signIn are 64 characters long, so anything else is turned away without hashing
    // or a query.
    if (token.size() != 64) return std::nullopt;
    // Tokens are kept only as SHA-256 digests; the row is found by digest and the digest is
    // compared again in constant time.
    const auto digest = digestOf(token);
    std::lock_guard guard(m_lock);
    SQLite::Statement st(*m_db, "SELECT digest, phone FROM tokens WHERE digest = ?");
    st.bind(1, digest.data(), int(digest.size()));
    if (!st.executeStep()) return std::nullopt;
    const auto stored = st.getColumn(0);
    const std::string storedDigest(static_cast<const char*>(stored.getBlob()),
                                   size_t(stored.getBytes()));
    if (!equalInConstantTime(storedDigest, std::string(digest.begin(), digest.end())))
        return std::nullopt;
    return st.getColumn(1).getString();
}

void ServerDb::revoke(const std::string& token)
{
    // An unknown token deletes no row and is not an error.
    const auto digest = digestOf(token);
    std::lock_guard guard(m_lock);
    SQLite::Statement st(*m_db, "DELETE FROM tokens WHERE digest = ?");
    st.bind(1, digest.data(), int(digest.size()));
    st.exec();
}

// Raises the account's counter and returns the new value, so a counter at 41 gives 42 and a new
// account's first change is 1. Call it inside the transaction that stores the number, so both are
// kept or dropped together.
qint64 ServerDb::nextSeq(const std::string& phone)
{
    SQLite::Statement st(*m_db, "UPDATE accounts SET seq = seq + 1 WHERE phone = ? RETURNING seq");
    st.bind(1, phone);
    if (!st.executeStep()) throw std::runtime_error("no such account");
    const qint64 seq = st.getColumn(0).getInt64();
    // Steps the statement to its end, so that the UPDATE is complete and not left waiting on its
    // RETURNING row.
    while (st.executeStep()) {
    }
    return seq;
}

Json ServerDb::entryJson(const std::string& phone, const QString& id)
{
    SQLite::Statement st(*m_db, "SELECT * FROM entries WHERE phone = ? AND id = ?");
    st.bind(1, phone);
    st.bind(2, utf8(id));
    // A null Json means there is no such row. A deleted entry is still returned, so callers that
    // care have to look at its deleted field.
    return st.executeStep() ? entryRow(st) : Json();
}

void ServerDb::markStale(const std::string& phone, const QString& entryDate)
{
    const QDate date = QDate::fromString(entryDate, Qt::ISODate);
    // A date that cannot be read belongs to no period, so there is nothing to mark.
    if (!date.isValid()) return;
    for (const char* type : {"week", "month", "year"}) {
        const Period p = periodOf(QString::fromLatin1(type), date);
        // Looks for a summary that is still fresh. One already stale keeps its number, so a run of
        // edits in the same month sends it to clients once and not after each edit. A period
        // without a summary is skipped.
        SQLite::Statement find(*m_db, "SELECT 1 FROM summaries WHERE phone = ? AND "
                                      "period_type = ? AND period_key = ? AND stale = 0");
        find.bind(1, phone);
        find.bind(2, type);
        find.bind(3, utf8(p.key));
        if (!find.executeStep()) continue;
        SQLite::Statement st(*m_db, "UPDATE summaries SET stale = 1, seq = ?, updated_at = ? "
                                    "WHERE phone = ? AND period_type = ? AND period_key = ?");
        st.bind(1, static_cast<int64_t>(nextSeq(phone)));
        st.bind(2, now());
        st.bind(3, phone);
        st.bind(4, type);
        st.bind(5, utf8(p.key));
        st.exec();
    }
}

Json ServerDb::putEntry(const std::string& phone, const QString& id, const QString& entryDate,
                        const QString& text, const QString& updatedAt)
{
    std::lock_guard guard(m_lock);
    SQLite::Transaction tx(*m_db);
    // Read before the write, which may overwrite the date; the old one is needed below.
    const Json old = entryJson(phone, id);
    // An update leaves created_at, title and subtitle as they were, so the old title stays until
    // the entry is polished again. Setting deleted to 0 brings a deleted entry back. updated_at is
    // stored and not compared, so the last request to arrive wins.
    SQLite::Statement st(*m_db,
                         "INSERT INTO entries (phone, id, entry_date, text, polish_status, "
                         "created_at, updated_at, deleted, seq) VALUES (?, ?, ?, ?, 'pending', ?, "
                         "?, 0, ?) ON CONFLICT (phone, id) DO UPDATE SET "
                         "entry_date = excluded.entry_date, text = excluded.text, "
                         "polish_status = 'pending', updated_at = excluded.updated_at, "
                         "deleted = 0, seq = excluded.seq");
    st.bind(1, phone);
    st.bind(2, utf8(id));
    st.bind(3, utf8(entryDate));
    st.bind(4, utf8(text));
    st.bind(5, now());
    st.bind(6, utf8(updatedAt));
    st.bind(7, static_cast<int64_t>(nextSeq(phone)));
    st.exec();
    // An entry moved from 31 May to 1 June changes both months, so the old date is marked as well
    // as the new. Where the two share a period, here the year, the second call finds it stale and
    // draws no further number.
    if (!old.is_null())
        markStale(phone, QString::fromStdString(old["entry_date"].get<std::string>()));
    markStale(phone, entryDate);
    // Read back inside the transaction, so the answer carries the new number and the columns the
    // statement did not set.
    Json result = entryJson(phone, id);
    tx.commit();
    return result;
}

bool ServerDb::deleteEntry(const std::string& phone, const QString& id)
{
    std::lock_guard guard(m_lock);
    SQLite::Transaction tx(*m_db);
    const Json old = entryJson(phone, id);
    if (old.is_null()) return false;
    // A repeated delete reports success but draws no number, so clients are not sent the same
    // deletion twice.
    if (!old["deleted"].get<bool>()) {
        SQLite::Statement st(*m_db, "UPDATE entries SET deleted = 1, seq = ?, updated_at = ? "
                                    "WHERE phone = ? AND id = ?");
        st.bind(1, static_cast<int64_t>(nextSeq(phone)));
        st.bind(2, now());
        st.bind(3, phone);
        st.bind(4, utf8(id));
        st.exec();
        markStale(phone, QString::fromStdString(old["entry_date"].get<std::string>()));
    }
    tx.commit();
    return true;
}

std::optional<Json> ServerDb::polish(const std::string& phone, const QString& id)
{
    std::lock_guard guard(m_lock);
    SQLite::Transaction tx(*m_db);
    const Json old = entryJson(phone, id);
    if (old.is_null() || old["deleted"].get<bool>()) return std::nullopt;
    // Qualified because inside this member function the plain name would find ServerDb::polish.
    const Polished p = server::polish(QString::fromStdString(old["text"].get<std::string>()));
    // Polishing leaves updated_at alone but takes a new number, and that number is what brings the
    // polished text to clients on their next sync.
    SQLite::Statement st(*m_db, "UPDATE entries SET text = ?, title = ?, subtitle = ?, "
                                "polish_status = 'done', seq = ? WHERE phone = ? AND id = ?");
    st.bind(1, utf8(p.text));
    st.bind(2, utf8(p.title));
    st.bind(3, utf8(p.subtitle));
    st.bind(4, static_cast<int64_t>(nextSeq(phone)));
    st.bind(5, phone);
    st.bind(6, utf8(id));
    st.exec();
    // Summaries are built from titles and texts, and both may just have changed.
    markStale(phone, QString::fromStdString(old["entry_date"].get<std::string>()));
    Json result = entryJson(phone, id);
    tx.commit();
    return result;
}

// Returns the period's summary, writing it when there is none or when force is set. Without force
// an existing one is returned even if stale. When the period has no live entries and something
// would have to be written, the result is null and a stored summary stays as it is.
Json ServerDb::writeSummary(const std::string& phone, const Period& period, bool force)
{
    SQLite::Statement existing(*m_db, "SELECT * FROM summaries WHERE phone = ? AND "
                                      "period_type = ? AND period_key = ?");
    existing.bind(1, phone);
    existing.bind(2, utf8(period.type));
    existing.bind(3, utf8(period.key));
    std::string id;
    if (existing.executeStep()) {
        if (!force) return summaryRow(existing);
        // A stale summary is written anew under a new id, a fresh one is rewritten in place, so
        // that clients meet both ways a period's summary can change.
        if (existing.getColumn("stale").getInt() == 0) id = existing.getColumn("id").getString();
    }

    // Dates are compared as text, which works because yyyy-MM-dd sorts like the calendar. BETWEEN
    // includes both ends, so February 2024 runs from 2024-02-01 to 2024-02-29.
    SQLite::Statement rows(*m_db, "SELECT entry_date, title, text FROM entries WHERE phone = ? "
                                  "AND deleted = 0 AND entry_date BETWEEN ? AND ? "
                                  "ORDER BY entry_date, created_at");
    rows.bind(1, phone);
    rows.bind(2, utf8(period.start.toString(Qt::ISODate)));
    rows.bind(3, utf8(period.end.toString(Qt::ISODate)));
    QList<EntryDigest> digests;
    while (rows.executeStep())
        digests.append({text(rows.getColumn(0)), text(rows.getColumn(1)), text(rows.getColumn(2))});
    if (digests.isEmpty()) return Json();

    // The id is still empty when there was no summary or a stale one; only a fresh summary kept
    // its id above.
    if (id.empty()) id = randomHex(8);
    const std::string stamp = now();
    // REPLACE removes any row that collides on the id or on the period, so a stale summary
    // disappears when its successor arrives under a new id. No record of the old id remains for
    // clients.
    SQLite::Statement st(*m_db, "INSERT OR REPLACE INTO summaries (phone, id, period_type, "
                                "period_key, start_date, end_date, title, content, stale, "
                                "generated_at, updated_at, seq) VALUES (?,?,?,?,?,?,?,?,0,?,?,?)");
    st.bind(1, phone);
    st.bind(2, id);
    st.bind(3, utf8(period.type));
    st.bind(4, utf8(period.key));
    st.bind(5, utf8(period.start.toString(Qt::ISODate)));
    st.bind(6, utf8(period.end.toString(Qt::ISODate)));
    st.bind(7, utf8(summaryTitle(period)));
    st.bind(8, utf8(summaryContent(period, digests)));
    st.bind(9, stamp);
    st.bind(10, stamp);
    st.bind(11, static_cast<int64_t>(nextSeq(phone)));
    st.exec();
    // The statement still stands on its earlier result. A reset keeps the bound values, so
    // stepping again reads the row just written.
    existing.reset();
    existing.executeStep();
    return summaryRow(existing);
}

std::optional<Json> ServerDb::summary(const std::string& phone, const Period& period,
                                      bool regenerate)
{
    std::lock_guard guard(m_lock);
    SQLite::Transaction tx(*m_db);
    Json s = writeSummary(phone, period, regenerate);
    tx.commit();
    // The null from writeSummary, meaning a period without entries, becomes an empty optional,
    // which the HTTP side answers with 404.
    return s.is_null() ? std::nullopt : std::optional<Json>(std::move(s));
}

Json ServerDb::changesSince(const std::string& phone, qint64 since, QDate today)
{
    std::lock_guard guard(m_lock);
    SQLite::Transaction tx(*m_db);

    // A set, because many entries share a period: thirty days of one month should ask for its
    // summary once.
    std::set<std::pair<QString, QString>> periods;
    SQLite::Statement dates(*m_db, "SELECT DISTINCT entry_date FROM entries WHERE phone = ? "
                                   "AND deleted = 0");
    dates.bind(1, phone);
    while (dates.executeStep()) {
        const QDate d = QDate::fromString(text(dates.getColumn(0)), Qt::ISODate);
        if (!d.isValid()) continue;
        for (const char* type : {"week", "month", "year"}) {
            const Period p = periodOf(QString::fromLatin1(type), d);
            // A period counts as past from the day after it ends. On 1 March the February summary
            // is due, while those for March and the current year are not.
            if (p.end < today) periods.emplace(p.type, p.key);
        }
    }
    // Done before the changes are collected: a summary written here gets a number above all
    // earlier ones and so goes out in this same answer. Existing summaries are left alone, stale
    // ones included.
    for (const auto& [type, key] : periods)
        writeSummary(phone, *parsePeriod(type, key), false);

    Json result = Json::object();
    // Starts from the client's own value, so an answer without changes hands the same cursor back.
    qint64 cursor = since;
    result["entries"] = Json::array();
    SQLite::Statement entries(*m_db, "SELECT * FROM entries WHERE phone = ? AND seq > ? "
                                     "ORDER BY seq");
    entries.bind(1, phone);
    entries.bind(2, static_cast<int64_t>(since));
    while (entries.executeStep()) {
        result["entries"].push_back(entryRow(entries));
        cursor = std::max<qint64>(cursor, entries.getColumn("seq").getInt64());
    }
    result["summaries"] = Json::array();
    SQLite::Statement summaries(*m_db, "SELECT * FROM summaries WHERE phone = ? AND seq > ? "
                                       "ORDER BY seq");
    summaries.bind(1, phone);
    summaries.bind(2, static_cast<int64_t>(since));
    while (summaries.executeStep()) {
        result["summaries"].push_back(summaryRow(summaries));
        // Entries and summaries share one counter, so the highest number of either is the cursor:
        // entries up to 12 and summaries up to 15 give 15. The lock keeps a change from slipping
        // in between the two queries.
        cursor = std::max<qint64>(cursor, summaries.getColumn("seq").getInt64());
    }
    result["cursor"] = cursor;
    tx.commit();
    return result;
}

void ServerDb::importEntries(const std::string& phone, const Json& entries)
{
    std::lock_guard guard(m_lock);
    SQLite::Transaction tx(*m_db);
    // An entry with an id the account already has is replaced as a whole. Summaries are not marked
    // stale here, unlike in putEntry.
    SQLite::Statement st(*m_db, "INSERT OR REPLACE INTO entries (phone, id, entry_date, title, "
                                "subtitle, text, polish_status, created_at, updated_at, deleted, "
                                "seq) VALUES (?,?,?,?,?,?,?,?,?,?,?)");
    for (const Json& e : entries) {
        st.bind(1, phone);
        st.bind(2, e.value("id", ""));
        st.bind(3, e.value("entry_date", ""));
        st.bind(4, e.value("title", ""));
        st.bind(5, e.value("subtitle", ""));
        st.bind(6, e.value("text", ""));
        st.bind(7, e.value("polish_status", "done"));
        st.bind(8, e.value("created_at", now()));
        st.bind(9, e.value("updated_at", ""));
        st.bind(10, e.value("deleted", false) ? 1 : 0);
        // Any number in the given Json is ignored and a new one drawn, so imported entries reach
        // clients that have synced before.
        st.bind(11, static_cast<int64_t>(nextSeq(phone)));
        st.exec();
        // Needed before the statement can take the next entry's values.
        st.reset();
    }
    tx.commit();
}

} // namespace velloria::server
