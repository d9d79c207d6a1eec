#include "core/search/search.h"

#include "core/history/written.h"
#include "core/model/text.h"
#include "core/search/search_index.h"
#include "core/storage/db.h"
#include "core/storage/diary_reader.h"

#include <QCoroFuture>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QSet>

#include <algorithm>
#include <cstring>

namespace velloria {

namespace {

constexpr auto kEntryPrefix = "entry-";
constexpr auto kSummaryPrefix = "summary-";
// Entries compared (and indexed) in one step of a catch-up; the worker answers searches
// between steps.
constexpr int kStep = 500;
// A catch-up that indexes more texts than this shows its progress.
constexpr int kQuietChanges = 300;
// Index files built again in a row before the search gives up (a directory that refuses them).
constexpr int kRebuilds = 3;

// What a text was, to tell whether it changed: a digest of what the index keeps of it. An entry's
// is taken without reading its text (its length stands for it: every change of a text also
// changes its update time), so a catch-up reads only the texts that changed.
qint64 digest(const QStringList& parts)
{
    QCryptographicHash hash(QCryptographicHash::Md5);
    for (const QString& part : parts) {
        hash.addData(QByteArrayView(reinterpret_cast<const char*>(part.constData()),
                                    part.size() * qsizetype(sizeof(QChar))));
        hash.addData(QByteArrayView("\0", 1));
    }
    qint64 stamp = 0;
    std::memcpy(&stamp, hash.result().constData(), sizeof stamp);
    return stamp;
}

qint64 stampOf(const DiaryReader::EntryStamp& e)
{
    return digest({e.entryDate, e.createdAt, e.updatedAt, e.title, e.subtitle,
                   QString::number(e.textLength)});
}

// The same for a whole entry: its text's length in code points, as SQLite counts them.
qint64 stampOf(const Entry& e)
{
    qint64 length = 0;
    for (const QChar c : e.text)
        if (!c.isLowSurrogate()) ++length;
    return stampOf(DiaryReader::EntryStamp{e.id, e.entryDate, e.createdAt, e.updatedAt, e.title,
                                           e.subtitle, length, e.deleted});
}

// Bits of an order below its day.
constexpr int kDayShift = 36;

// The timeline's order as a number, newest largest: the day, then the stamp to the second.
qint64 orderOf(const QString& date, const QString& stamp)
{
    const QDate day = QDate::fromString(date, Qt::ISODate);
    const QDateTime time = QDateTime::fromString(stamp, Qt::ISODateWithMs);
    const qint64 days = day.isValid() ? day.toJulianDay() : 0;
    const qint64 seconds =
        time.isValid() ? std::clamp<qint64>(time.toSecsSinceEpoch(), 0, (qint64(1) << 36) - 1) : 0;
    return (std::max<qint64>(days, 0) << kDayShift) | seconds;
}

SearchIndex::Text textOf(const Entry& e)
{
    return {kEntryPrefix + e.id, e.title + u'\n' + e.subtitle + u'\n' + e.text, stampOf(e),
            orderOf(e.entryDate, e.createdAt), writtenLength(e.text)};
}

SearchIndex::Text textOf(const Summary& s)
{
    // Found by what the summary page shows: its words, not the Markdown's marks and links.
    return {kSummaryPrefix + s.id, s.title + u'\n' + markdownWords(s.content),
            digest({s.endDate, s.generatedAt, s.title, s.content}),
            orderOf(s.endDate, s.generatedAt)};
}

} // namespace

// Everything that touches the index or reads the diary for it, on the search's own thread. A
// failure of the index file (damaged, unreadable, removed) drops it and builds it again; a
// failure to read the diary leaves the index as it is until the next catch-up.
class DiarySearch::Worker : public QObject {
public:
    Worker(DiarySearch* owner, QString indexPath, SqlitePath diary)
        : m_owner(owner), m_indexPath(std::move(indexPath)), m_diary(std::move(diary))
    {}

    void catchUp()
    {
        if (!guarded([&] {
                const bool wasEmpty = index().size() == 0;
                const qint64 total = reader().entryCount();
                const bool restart = m_pass.running;
                const bool announced =
                    (restart && m_pass.announced) || (wasEmpty && total > kQuietChanges);
                m_pass = Pass();
                m_pass.running = true;
                m_pass.total = total;
                m_pass.announced = announced;
                report();
            }))
            return;
        if (!std::exchange(m_stepPosted, true))
            QMetaObject::invokeMethod(
                this, [this] { step(); }, Qt::QueuedConnection);
    }

    void entriesWritten(const QStringList& ids)
    {
        guarded([&] {
            QList<SearchIndex::Text> puts;
            QStringList removes;
            for (const QString& id : ids) {
                const std::optional<Entry> e = reader().entry(id);
                if (e && !e->deleted)
                    puts << textOf(*e);
                else
                    removes << kEntryPrefix + id;
            }
            index().put(puts);
            const bool removed = index().remove(removes) > 0;
            changed();
            if (removed) purgeNow();
        });
    }

    void summariesWritten()
    {
        guarded([&] {
            if (compareSummaries()) changed();
            purgeNow();
        });
    }

    void clear()
    {
        dropIndex();
        m_pass = {};
        guarded([&] { index(); });
        report();
        changed();
    }

    Results find(const QString& query, int offset, int limit)
    {
        Results results;
        results.query = query;
        const QStringList terms = searchTerms(query);
        if (terms.isEmpty()) return results;
        const bool ok = guarded([&] {
            if (terms != m_lastTerms) {
                m_lastMatches = index().matches(terms);
                m_lastTerms = terms;
            }
            results.count = int(m_lastMatches.size());
            const qsizetype end =
                std::min<qsizetype>(m_lastMatches.size(), qsizetype(offset) + limit);
            results.next = int(std::max<qsizetype>(end, offset));
            for (qsizetype i = std::max(offset, 0); i < end; ++i) {
                const QString key = index().keyOf(m_lastMatches[i]);
                if (key.startsWith(QLatin1String(kEntryPrefix))) {
                    const std::optional<Entry> e =
                        reader().entry(key.mid(qsizetype(std::strlen(kEntryPrefix))));
                    if (!e || e->deleted) continue; // the index follows in a moment
                    results.items.append(
                        {TimelineItem::of(e->listed()), snippetAround(e->text, terms)});
                } else if (key.startsWith(QLatin1String(kSummaryPrefix))) {
                    const std::optional<Summary> s =
                        reader().summary(key.mid(qsizetype(std::strlen(kSummaryPrefix))));
                    if (!s) continue;
                    results.items.append(
                        {TimelineItem::of(*s), snippetAround(markdownWords(s->content), terms)});
                }
            }
        });
        if (!ok) results.error = m_failure;
        return results;
    }

    // What was written on each day, from the index; none while it may be behind the diary
    // (until a catch-up has compared it whole, during one, after a failure).
    std::optional<QList<DayTally>> writtenDays()
    {
        if (m_behind || m_pass.running) return std::nullopt;
        QList<DayTally> days;
        const bool ok = guarded([&] {
            for (const SearchIndex::Sum& sum :
                 index().writtenBy(QLatin1String(kEntryPrefix), kDayShift)) {
                const QDate day = QDate::fromJulianDay(sum.group);
                if (sum.group > 0 && day.isValid()) days.append({day, sum.texts, sum.written});
            }
        });
        if (!ok) return std::nullopt;
        return days;
    }

private:
    SearchIndex& index()
    {
        if (!m_index) {
            try {
                m_index = SearchIndex::open(m_indexPath, m_diary.key);
                // The last run closed before it could purge.
                QMetaObject::invokeMethod(
                    this, [this] { guarded([&] { purgeNow(); }); }, Qt::QueuedConnection);
            } catch (const SearchIndexError&) {
                // Not an index of this version, or damaged: it holds nothing that cannot be
                // built again.
                dropIndex();
                m_index = SearchIndex::open(m_indexPath, m_diary.key);
                m_rebuild = true;
            }
        }
        return *m_index;
    }
    DiaryReader& reader()
    {
        if (!m_reader) m_reader = DiaryReader::open(m_diary);
        return *m_reader;
    }
    void dropIndex()
    {
        m_index.reset();
        m_lastTerms.clear();
        m_lastMatches.clear();
        for (const char* suffix : {"", "-wal", "-shm"})
            QFile::remove(m_indexPath + QLatin1String(suffix));
    }

    // Runs `work`; a failure of the index drops it and starts a build of a new one, a failure
    // of the diary's reading starts afresh with the next work. False when `work` failed.
    template <typename Work> bool guarded(Work work)
    {
        try {
            work();
            if (std::exchange(m_rebuild, false)) catchUp();
            return true;
        } catch (const SearchIndexError& e) {
            m_failure = QString::fromUtf8(e.what());
            m_behind = true;
            dropIndex();
            m_rebuild = false;
            if (++m_rebuilds <= kRebuilds) catchUp();
        } catch (const std::exception& e) {
            m_failure = QString::fromUtf8(e.what());
            m_behind = true;
            m_reader.reset();
        }
        return false;
    }

    void step()
    {
        m_stepPosted = false;
        if (!m_pass.running) return;
        bool more = false;
        const bool ok = guarded([&] {
            // The stamps first; then the texts of what changed, the step's whole range when
            // much of it did (a build), one by one otherwise.
            const QList<DiaryReader::EntryStamp> rows =
                reader().entryStampsAfter(m_pass.lastId, kStep);
            more = rows.size() == kStep;
            const QString upTo = more ? rows.last().id : QString();
            QHash<QString, qint64> stamps =
                index().stamps(QLatin1String(kEntryPrefix), m_pass.lastId, upTo);
            QSet<QString> changed;
            QStringList removes;
            for (const DiaryReader::EntryStamp& row : rows) {
                const QString key = kEntryPrefix + row.id;
                const auto known = stamps.constFind(key);
                const bool indexed = known != stamps.cend();
                const qint64 stamp = indexed ? known.value() : 0;
                if (indexed) stamps.remove(key);
                if (row.deleted) {
                    if (indexed) removes << key;
                } else if (!indexed || stamp != stampOf(row)) {
                    changed.insert(row.id);
                }
            }
            removes += stamps.keys(); // indexed, but no longer in the diary
            QList<SearchIndex::Text> puts;
            if (changed.size() > rows.size() / 4) {
                for (const Entry& e : reader().entriesAfter(m_pass.lastId, kStep))
                    if (changed.contains(e.id) && !e.deleted) puts << textOf(e);
            } else {
                for (const QString& id : changed)
                    if (const std::optional<Entry> e = reader().entry(id); e && !e->deleted)
                        puts << textOf(*e);
            }
            index().put(puts);
            index().remove(removes);
            m_pass.changes += int(puts.size() + removes.size());
            m_pass.done += rows.size();
            if (!rows.isEmpty()) m_pass.lastId = rows.last().id;
            if (!more) m_pass.changes += compareSummaries() ? 1 : 0;
        });
        if (!ok) { // started again by guarded() when the index was rebuilt
            if (!m_stepPosted) {
                m_pass.running = false;
                report();
            }
            return;
        }
        if (!m_pass.announced && m_pass.changes > kQuietChanges) m_pass.announced = true;
        if (more) {
            report();
            m_stepPosted = true;
            QMetaObject::invokeMethod(
                this, [this] { step(); }, Qt::QueuedConnection);
            if (m_pass.changes > 0) changed();
            return;
        }
        m_pass = {};
        m_rebuilds = 0;
        m_behind = false;
        report();
        changed();
        guarded([&] { purgeNow(); });
    }

    // A deleted entry's words leave the index's files with the work that removed them, before
    // the worker does anything else: at once after a save or a sync, at the end of a catch-up's
    // pass (one purge for all its removals).
    void purgeNow()
    {
        if (!m_pass.running && index().purgeWanted()) index().purge();
    }

    // Indexes the summaries that differ from the index; true when any did.
    bool compareSummaries()
    {
        QHash<QString, qint64> stamps = index().stamps(QLatin1String(kSummaryPrefix), {}, {});
        QList<SearchIndex::Text> puts;
        for (const Summary& s : reader().summaries()) {
            SearchIndex::Text text = textOf(s);
            const auto known = stamps.constFind(text.key);
            if (known == stamps.cend() || known.value() != text.stamp) puts << text;
            stamps.remove(text.key);
        }
        index().put(puts);
        index().remove(stamps.keys());
        return !puts.isEmpty() || !stamps.isEmpty();
    }

    void report()
    {
        int percent = -1;
        if (m_pass.running && m_pass.announced)
            percent =
                int(std::min<qint64>(99, m_pass.done * 100 / std::max<qint64>(m_pass.total, 1)));
        if (percent == m_reported) return;
        m_reported = percent;
        QMetaObject::invokeMethod(
            m_owner,
            [owner = m_owner, percent] {
                owner->m_progress = percent;
                emit owner->buildProgressChanged(percent);
            },
            Qt::QueuedConnection);
    }
    void changed()
    {
        m_lastTerms.clear();
        m_lastMatches.clear();
        QMetaObject::invokeMethod(
            m_owner, [owner = m_owner] { emit owner->indexChanged(); }, Qt::QueuedConnection);
    }

    DiarySearch* const m_owner;
    const QString m_indexPath;
    const SqlitePath m_diary;
    std::unique_ptr<SearchIndex> m_index;
    std::unique_ptr<DiaryReader> m_reader;
    bool m_rebuild = false;
    // The index may not hold what the diary does: until a catch-up has gone through it whole,
    // and after any work that failed.
    bool m_behind = true;
    int m_rebuilds = 0;
    QString m_failure;
    struct Pass {
        bool running = false;
        qint64 total = 0;
        bool announced = false;
        qint64 done = 0;
        int changes = 0;
        QString lastId;
    };
    Pass m_pass;
    bool m_stepPosted = false;
    int m_reported = -1;
    // The last search's matches, for its next page.
    QStringList m_lastTerms;
    std::vector<qint64> m_lastMatches;
};

DiarySearch::DiarySearch(QString indexPath, SqlitePath diary, QObject* parent)
    : QObject(parent), m_worker(new Worker(this, std::move(indexPath), std::move(diary)))
{
    m_thread.setObjectName(QStringLiteral("search"));
    m_worker->moveToThread(&m_thread);
}

DiarySearch::Worker* DiarySearch::worker()
{
    if (!m_thread.isRunning()) m_thread.start(QThread::LowPriority);
    return m_worker;
}

DiarySearch::~DiarySearch()
{
    m_thread.quit();
    m_thread.wait();
    delete m_worker; // what was still posted to it goes with it
}

QString DiarySearch::pathBeside(const QString& diaryPath)
{
    return QFileInfo(diaryPath).dir().filePath(QStringLiteral("diary_search.db"));
}

void DiarySearch::catchUp()
{
    QMetaObject::invokeMethod(
        worker(), [w = m_worker] { w->catchUp(); }, Qt::QueuedConnection);
}

void DiarySearch::entriesWritten(const QStringList& ids)
{
    if (ids.isEmpty()) return;
    QMetaObject::invokeMethod(
        worker(), [w = m_worker, ids] { w->entriesWritten(ids); }, Qt::QueuedConnection);
}

void DiarySearch::summariesWritten()
{
    QMetaObject::invokeMethod(
        worker(), [w = m_worker] { w->summariesWritten(); }, Qt::QueuedConnection);
}

void DiarySearch::clear()
{
    QMetaObject::invokeMethod(
        worker(), [w = m_worker] { w->clear(); }, Qt::QueuedConnection);
}

QCoro::Task<DiarySearch::Results> DiarySearch::find(QString query, int offset, int limit)
{
    // The answer comes back through a future; a search closed before answering cancels it.
    auto answer = std::make_shared<std::optional<Results>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        worker(),
        [w = m_worker, answer, promise, query, offset, limit] {
            *answer = w->find(query, offset, limit);
            promise->finish();
        },
        Qt::QueuedConnection);
    promise.reset();
    co_await done;
    if (!*answer) {
        Results closed;
        closed.query = query;
        closed.error = QStringLiteral("the search was closed");
        co_return closed;
    }
    co_return std::move(**answer);
}

QCoro::Task<std::optional<QList<DayTally>>> DiarySearch::writtenDays()
{
    auto answer = std::make_shared<std::optional<QList<DayTally>>>();
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        worker(),
        [w = m_worker, answer, promise] {
            *answer = w->writtenDays();
            promise->finish();
        },
        Qt::QueuedConnection);
    promise.reset();
    co_await done;
    co_return std::move(*answer);
}

QCoro::Task<> DiarySearch::settled()
{
    auto promise = std::make_shared<QPromise<void>>();
    QFuture<void> done = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        worker(), [promise] { promise->finish(); }, Qt::QueuedConnection);
    promise.reset();
    co_await done;
}

} // namespace velloria
