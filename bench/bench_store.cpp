// The store's interactive paths: a save until the lists are refreshed and changed() has fired
// (what the user waits for), and building the timeline.
//   bench_store DIR
#include "bench_util.h"

#include "core/store.h"
#include "core/wait.h"
#include "support/memory_credential_store.h"

#include <SQLiteCpp/SQLiteCpp.h>

#include <QCoreApplication>
#include <QDate>
#include <QFile>

using namespace velloria;
using namespace velloria::bench;

namespace {

// Fills the file with `count` entries and a summary per week of their span, in one transaction.
void fill(const QString& path, int count)
{
    QFile::remove(path);
    LocalDb::open(path).reset();
    SQLite::Database raw(path.toStdString(), SQLite::OPEN_READWRITE);
    SQLite::Transaction tx(raw);
    SQLite::Statement st(raw, "INSERT INTO entries (id, entry_date, title, text, polish_status, "
                              "created_at, updated_at, seq) VALUES (?,?,?,?,'done',?,?,?)");
    for (int i = 0; i < count; ++i) {
        const QDate day = QDate(2026, 12, 16).addDays(-i / 3);
        const QString date = day.toString(Qt::ISODate);
        const std::string stamp =
            QStringLiteral("%1T0%2:00:00.000").arg(date).arg(i % 3 + 7).toStdString();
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
    for (int w = 0; w < count / 21 + 1; ++w) {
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
    tx.commit();
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: bench_store DIR\n");
        return 2;
    }
    for (int count : {10000, 100000}) {
        const QString path = QStringLiteral("%1/store_%2.db").arg(argv[1]).arg(count);
        fill(path, count);
        std::shared_ptr<LocalDb> db = LocalDb::open(path);
        // Signed out: a save then starts a sync that returns at once, as without a network.
        DiaryStore store(db, std::make_shared<test::MemoryCredentialStore>(), "http://127.0.0.1:9");
        awaitTask(store.load());
        store.refreshLists();

        std::vector<double> saves;
        for (int i = 0; i < 15; ++i) {
            bool notified = false;
            auto connection =
                QObject::connect(&store, &DiaryStore::changed, [&] { notified = true; });
            QElapsedTimer t;
            t.start();
            Entry e = store.entries().value(i * 7);
            awaitTask(store.saveEntry(e, false, chineseText(320, i + 99)));
            saves.push_back(double(t.nsecsElapsed()) / 1e6);
            QObject::disconnect(connection);
            if (!notified || store.entries().size() != count)
                return std::fprintf(stderr, "the save did not refresh the lists\n"), 1;
        }
        std::sort(saves.begin(), saves.end());
        report(count == 10000 ? "saveEntry until changed(), 10,000 entries"
                              : "saveEntry until changed(), 100,000 entries",
               saves[saves.size() / 2], "ms", count == 10000 ? 16 : 150);

        qsizetype items = 0;
        const double ms = medianMs(9, [&] { items = store.timeline().size(); });
        report(count == 10000 ? "timeline, 10,000 entries + summaries"
                              : "timeline, 100,000 entries + summaries",
               ms, "ms", count == 10000 ? 0 : 30);
        report("  timeline items", double(items), "");
    }
    return 0;
}
