/*
 * Binds records to statement parameters and turns result rows back into records, pairing names and
 * values by position. A read fetches the column names once, then decodes each row cell by cell
 * into a Row. SharedTexts remembers the texts it has met, so later equal ones can use the same
 * buffer.
 */
#include "core/storage/rows.h"

#include <sqlite3.h>

namespace velloria {

void bindRow(SQLite::Statement& st, const Row& row)
{
    const QVariantList& values = row.values();
    for (int i = 0; i < int(values.size()); ++i) {
        const QVariant& v = values.at(i);
        // Whatever is not text is bound as a 64-bit integer: true becomes 1, and an invalid value
        // 0 rather than NULL.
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
        // Ten Chinese characters take 30 bytes, and 30 exceeds 10 + 8, so the buffer shrinks;
        // plain ASCII fills its units and is not reallocated.
        if (text.capacity() > text.size() + 8) text.squeeze();
        return QVariant(std::move(text));
    }
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char*>(c.getBlob()), c.getBytes()));
    default:
        return QVariant();
    }
}

QStringList columnNames(SQLite::Statement& st)
{
    QStringList names;
    for (int i = 0; i < st.getColumnCount(); ++i)
        names.append(QString::fromUtf8(st.getColumnName(i)));
    return names;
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

[[noreturn]] void rethrow(const char* what, const std::exception& e)
{
    const StorageError error = StorageError::of(what, e);
    throw DbError(error.what(), error.kind);
}

void visitDatedTexts(SQLite::Statement& st,
                     const std::function<void(QUtf8StringView date, QUtf8StringView text)>& visit)
{
    // Starts from where the statement stands and does not reset it; the next step invalidates both
    // views.
    while (st.executeStep()) {
        const SQLite::Column date = st.getColumn(0);
        const SQLite::Column text = st.getColumn(1);
        visit(QUtf8StringView(date.getText(), date.getBytes()),
              QUtf8StringView(text.getText(), text.getBytes()));
    }
}

QList<ListedEntry> readListed(SQLite::Statement& st)
{
    st.reset();
    QList<ListedEntry> out;
    const QStringList names = columnNames(st);
    QVariantList values;
    while (st.executeStep()) {
        values.clear();
        values.reserve(names.size());
        for (int i = 0; i < int(names.size()); ++i)
            values.append(columnValue(st.getColumn(i)));
        out.append(ListedEntry(Entry::fromRow(Row(names, values))));
    }
    // Ends the read at once: a statement left unreset can keep its read transaction open.
    st.reset();
    out.squeeze();
    return out;
}

void SharedTexts::share(Entry& e)
{
    share(e.entryDate);
    share(e.polishStatus);
    // Not a no-op: the assignment drops the second buffer, and both fields then share one through
    // Qt's implicit sharing.
    if (e.updatedAt == e.createdAt) e.updatedAt = e.createdAt;
}

void SharedTexts::share(QString& text)
{
    // The first text of its value is kept in the set; later equals are replaced by it.
    const auto it = m_seen.constFind(text);
    if (it == m_seen.constEnd())
        m_seen.insert(text);
    else
        text = *it;
}

} // namespace velloria
