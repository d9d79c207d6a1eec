/*
 * Builds the seeded diaries that benches measure, writing rows straight into SQLite. fillDiary
 * replaces whatever file stood at the path, has LocalDb create the new one, then inserts entries
 * and weekly summaries over a connection of its own. insertRow does the same job for a single row
 * whose values arrive as variants.
 */
#pragma once

#include "bench_util.h"
#include "core/storage/db.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QDate>
#include <QFile>
#include <QVariantList>

namespace velloria::bench {

// Inserts one record's row through a prepared INSERT (setup of a seeded diary, not measured).
inline void insertRow(SQLite::Statement& st, const QVariantList& values)
{
    // SQLite parameters count from 1, hence c + 1. Whatever is not a QString is bound as an
    // integer, so a null variant becomes 0, not NULL.
    for (int c = 0; c < int(values.size()); ++c) {
        if (values[c].typeId() == QMetaType::QString)
            st.bind(c + 1, values[c].toString().toStdString());
        else
            st.bind(c + 1, static_cast<int64_t>(values[c].toLongLong()));
    }
    st.exec();
    st.reset();
}

// Fills the file with `count` entries of about 300 Chinese characters, `perDay` a day back from
// 2026-12-16, and a summary per week of their span, in one transaction.
inline void fillDiary(const QString& path, int count, int perDay = 3)
{
    QFile::remove(path);
    // Opened only to create the file and its tables, and let go before the raw connection, which
    // cannot create a file, writes to it.
    LocalDb::open(path).reset();
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(raw);
    SQLite::Statement st(raw, "INSERT INTO entries (id, entry_date, title, text, polish_status, "
                              "created_at, updated_at, seq) VALUES (?,?,?,?,'done',?,?,?)");
    for (int i = 0; i < count; ++i) {
        // Division truncates toward zero: at 3 a day, i = 0 to 2 give the 16th and i = 3 the 15th.
        // perDay must not be 0.
        const QDate day = QDate(2026, 12, 16).addDays(-i / perDay);
        const QString date = day.toString(Qt::ISODate);
        // 07:00, 08:00, 09:00 … 23:00, then 07:01 …: the hours of the day's writing.
        const int nth = i % perDay;
        // At 27 a day the last entry, nth = 26, is stamped 16:01.
        const std::string stamp = QStringLiteral("%1T%2:%3:00.000")
                                      .arg(date)
                                      .arg(7 + nth % 17, 2, 10, QChar(u'0'))
                                      .arg(nth / 17, 2, 10, QChar(u'0'))
                                      .toStdString();
        st.bind(1, QStringLiteral("bench%1").arg(i).toStdString());
        st.bind(2, date.toStdString());
        st.bind(3, QStringLiteral("第%1篇").arg(i).toStdString());
        st.bind(4, chineseText(300, i).toStdString());
        st.bind(5, stamp);
        st.bind(6, stamp);
        st.bind(7, i + 1);
        st.exec();
        st.reset();
    }
    SQLite::Statement sum(raw,
                          "INSERT INTO summaries (id, period_type, period_key, start_date, "
                          "end_date, content, generated_at) VALUES (?, 'week', ?, ?, ?, ?, ?)");
    // 10,000 entries at 3 a day give 10000 / 21 + 1 = 477 weeks; the + 1 covers the part week.
    for (int w = 0; w < count / (7 * perDay) + 1; ++w) {
        // Week 0 runs from Monday 2026-12-07 to Sunday the 13th, so the newest three days have no
        // summary.
        const QDate end = QDate(2026, 12, 13).addDays(-7 * w);
        sum.bind(1, QStringLiteral("week%1").arg(w).toStdString());
        sum.bind(2, QStringLiteral("k%1").arg(w).toStdString());
        sum.bind(3, end.addDays(-6).toString(Qt::ISODate).toStdString());
        sum.bind(4, end.toString(Qt::ISODate).toStdString());
        sum.bind(5, (QStringLiteral("## 本周\n") + chineseText(200, w)).toStdString());
        sum.bind(6, (end.addDays(1).toString(Qt::ISODate) + "T00:00:00.000").toStdString());
        sum.exec();
        sum.reset();
    }
    // Leaving earlier by an exception rolls back every row.
    tx.commit();
}

} // namespace velloria::bench
