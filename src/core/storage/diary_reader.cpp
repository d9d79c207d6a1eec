/*
 * Answers reads of the diary through one read-only connection and a fixed set of statements,
 * prepared once when the reader opens and reused by every call. Most methods follow one path:
 * reset the statement, bind, step through the rows into Qt values, then reset again, all inside
 * guarded() with that statement named. The statements are shared state with no lock, so one reader
 * serves one thread at a time; reading parts side by side takes one reader for each thread.
 */
#include "core/storage/diary_reader.h"

#include "core/storage/rows.h"
#include "core/storage/sqlite_file.h"

namespace velloria {

// `db` has to stay the first member: members are built in order and destroyed in reverse, so each
// statement is prepared on an open connection and finalized before that connection closes.
struct DiaryReader::Impl {
    SQLite::Database db;
    SQLite::Statement count{db, "SELECT count(*) FROM entries"};
    SQLite::Statement listed{db, "SELECT count(*) FROM entries WHERE deleted = 0"};
    SQLite::Statement setting{db, "SELECT value FROM settings WHERE key = ?"};
    // Pages by key, not by offset: the caller passes the last id it received. With ids a to e and
    // a count of 2, passing "b" gives c and d, and rows added or removed before "b" shift nothing.
    SQLite::Statement after{db, "SELECT * FROM entries WHERE id > ? ORDER BY id LIMIT ?"};
    // The column order is a contract with entryStampsAfter(), which reads these by position, 0 to
    // 7.
    SQLite::Statement stampsAfter{
        db, "SELECT id, entry_date, created_at, updated_at, title, subtitle, length(text), "
            "deleted FROM entries WHERE id > ? ORDER BY id LIMIT ?"};
    SQLite::Statement one{db, "SELECT * FROM entries WHERE id = ?"};
    SQLite::Statement texts{db, "SELECT entry_date, text FROM entries WHERE deleted = 0"};
    SQLite::Statement textsIn{db, "SELECT entry_date, text FROM entries WHERE deleted = 0 AND "
                                  "rowid BETWEEN ? AND ?"};
    SQLite::Statement rows{db, "SELECT min(rowid), max(rowid) FROM entries"};
    SQLite::Statement summaries{db, "SELECT * FROM summaries ORDER BY id"};
    SQLite::Statement summary{db, "SELECT * FROM summaries WHERE id = ?"};

    explicit Impl(SQLite::Database&& opened) : db(std::move(opened)) {}

    template <typename Record> std::optional<Record> byId(SQLite::Statement& st, const QString& id)
    {
        // SQLite refuses to bind to a statement that is still mid-run, so the reset comes before
        // the bind.
        st.reset();
        st.bind(1, utf8(id));
        QList<Record> found = readAll<Record>(st);
        st.clearBindings();
        if (found.isEmpty()) return std::nullopt;
        return found.takeFirst();
    }
};

std::unique_ptr<DiaryReader> DiaryReader::open(const SqlitePath& diary)
{
    // The statement list is empty because none exists yet. They are prepared inside this call, so
    // a file without one of the tables fails here and not at the first read.
    return guarded("opening the diary for reading", {}, [&] {
        return std::unique_ptr<DiaryReader>(
            new DiaryReader(std::make_unique<Impl>(openSqliteReader(diary))));
    });
}

DiaryReader::DiaryReader(std::unique_ptr<Impl> impl) : d(std::move(impl)) {}
DiaryReader::~DiaryReader() = default;

qint64 DiaryReader::entryCount()
{
    return guarded("counting the entries", {&d->count}, [&] {
        d->count.reset();
        // The number is copied out before the reset, which discards the row. Without the reset the
        // statement would keep its read snapshot open, and later reads on this connection could
        // miss newer commits.
        const qint64 n = d->count.executeStep() ? d->count.getColumn(0).getInt64() : 0;
        d->count.reset();
        return n;
    });
}

qint64 DiaryReader::listedCount()
{
    return guarded("counting the entries", {&d->listed}, [&] {
        d->listed.reset();
        const qint64 n = d->listed.executeStep() ? d->listed.getColumn(0).getInt64() : 0;
        d->listed.reset();
        return n;
    });
}

std::optional<QString> DiaryReader::setting(const QString& key)
{
    return guarded("reading a setting", {&d->setting}, [&]() -> std::optional<QString> {
        d->setting.reset();
        d->setting.bind(1, utf8(key));
        std::optional<QString> value;
        if (d->setting.executeStep())
            value = QString::fromStdString(d->setting.getColumn(0).getString());
        d->setting.reset();
        d->setting.clearBindings();
        return value;
    });
}

QString DiaryReader::integrity()
{
    return guarded("checking the file", {}, [&] {
        // Only the first row of the result is taken, so a file with several problems reports one
        // of them.
        return QString::fromStdString(d->db.execAndGet("PRAGMA integrity_check").getString());
    });
}

QList<Entry> DiaryReader::entriesAfter(const QString& afterId, int count)
{
    return guarded("reading entries", {&d->after}, [&] {
        d->after.reset();
        d->after.bind(1, utf8(afterId));
        d->after.bind(2, count);
        QList<Entry> entries = readAll<Entry>(d->after);
        d->after.clearBindings();
        return entries;
    });
}

QList<DiaryReader::EntryStamp> DiaryReader::entryStampsAfter(const QString& afterId, int count)
{
    auto& st = d->stampsAfter;
    return guarded("reading entries", {&st}, [&] {
        st.reset();
        st.bind(1, utf8(afterId));
        st.bind(2, count);
        QList<EntryStamp> stamps;
        const auto text = [&](int column) {
            const SQLite::Column c = st.getColumn(column);
            // The byte count sets the length, so no terminator is searched for; a NULL column
            // becomes an empty string.
            return QString::fromUtf8(c.getText(), c.getBytes());
        };
        while (st.executeStep())
            stamps.append({text(0), text(1), text(2), text(3), text(4), text(5),
                           st.getColumn(6).getInt64(), st.getColumn(7).getInt() != 0});
        st.reset();
        st.clearBindings();
        return stamps;
    });
}

std::optional<Entry> DiaryReader::entry(const QString& id)
{
    return guarded("reading an entry", {&d->one}, [&] { return d->byId<Entry>(d->one, id); });
}

void DiaryReader::forEachListedText(
    const std::function<void(QUtf8StringView entryDate, QUtf8StringView text)>& visit)
{
    guarded("reading the entries' texts", {&d->texts}, [&] {
        d->texts.reset();
        // The visitor runs while this statement is being stepped, so it must not call the same
        // method on this reader: the reset would restart the scan.
        visitDatedTexts(d->texts, visit);
        d->texts.reset();
        return true;
    });
}

void DiaryReader::forEachListedText(
    qint64 fromRow, qint64 toRow,
    const std::function<void(QUtf8StringView entryDate, QUtf8StringView text)>& visit)
{
    auto& st = d->textsIn;
    guarded("reading the entries' texts", {&st}, [&] {
        st.reset();
        // qint64 and int64_t are distinct types on some platforms, where an uncast call to bind()
        // would be ambiguous.
        st.bind(1, static_cast<int64_t>(fromRow));
        st.bind(2, static_cast<int64_t>(toRow));
        visitDatedTexts(st, visit);
        st.reset();
        return true;
    });
}

std::pair<qint64, qint64> DiaryReader::entryRows()
{
    auto& st = d->rows;
    return guarded("reading the entries' rows", {&st}, [&] {
        st.reset();
        // min and max over an empty table still yield one row, holding NULLs, so the null test is
        // what detects emptiness. The span bounds the rows and does not count them: rows 3, 4 and
        // 9 give {3, 9}.
        std::pair<qint64, qint64> span{0, -1};
        if (st.executeStep() && !st.getColumn(0).isNull())
            span = {st.getColumn(0).getInt64(), st.getColumn(1).getInt64()};
        st.reset();
        return span;
    });
}

QList<Summary> DiaryReader::summaries()
{
    return guarded("reading the summaries", {&d->summaries},
                   [&] { return readAll<Summary>(d->summaries); });
}

std::optional<Summary> DiaryReader::summary(const QString& id)
{
    return guarded("reading a summary", {&d->summary},
                   [&] { return d->byId<Summary>(d->summary, id); });
}

} // namespace velloria
