#pragma once

#include "core/model/models.h"
#include "core/storage/db_error.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QSet>
#include <QStringList>
#include <QUtf8StringView>
#include <QVariant>

#include <functional>
#include <initializer_list>

namespace velloria {

// How the diary's records travel between SQLite's rows and the records' own Row form: shared by
// the database and its readers.

void bindRow(SQLite::Statement& st, const Row& row);
QVariant columnValue(const SQLite::Column& c);
// Column names of a prepared statement, shared by every row it yields.
QStringList columnNames(SQLite::Statement& st);
// "INSERT OR REPLACE INTO table (columns) VALUES (?, …)".
QString insertSql(const char* table, const QStringList& columns);

// `what` failed: SQLite's failure `e` as a DbError of its kind.
[[noreturn]] void rethrow(const char* what, const std::exception& e);

// Runs `work`; when SQLite fails, the cached statements it used are reset (reset() itself would
// throw the step's error again) and the failure becomes a DbError saying `what` failed, as does
// a file that could not be opened.
template <typename Work>
auto guarded(const char* what, std::initializer_list<SQLite::Statement*> used, Work&& work)
    -> decltype(work())
{
    try {
        return work();
    } catch (const DbError&) {
        throw;
    } catch (const SQLite::Exception& e) {
        for (SQLite::Statement* st : used)
            st->tryReset();
        rethrow(what, e);
    } catch (const StorageError& e) {
        rethrow(what, e);
    }
}

// Texts that many entries hold alike (a date, a status; an update time equal to the creation
// time) share one copy, so a large diary keeps each of them once.
class SharedTexts {
public:
    void share(Entry& e);

private:
    void share(QString& text);
    QSet<QString> m_seen;
};

template <typename Record> QList<Record> readAll(SQLite::Statement& st)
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
        if constexpr (std::is_same_v<Record, Entry>) shared.share(record);
        out.append(std::move(record));
    }
    st.reset();
    return out;
}

// The entries `st` yields as the list keeps them: packed, each text cut to its head.
QList<ListedEntry> readListed(SQLite::Statement& st);
// Steps `st`, whose first two columns are an entry's date and its text, through `visit`: each in
// UTF-8, valid during the call.
void visitDatedTexts(SQLite::Statement& st,
                     const std::function<void(QUtf8StringView date, QUtf8StringView text)>& visit);

} // namespace velloria
