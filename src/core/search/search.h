#pragma once

#include "core/history/writing_record.h"
#include "core/model/models.h"
#include "core/search/query.h"
#include "core/storage/sqlite_file.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <optional>

namespace velloria {

// The diary's search: an index in a file of its own, kept by a worker thread that reads the
// diary file through a connection of its own. The interface thread only posts work and awaits
// answers, so typing never waits for the index. The index is derived data: when it is missing,
// damaged or of another version it is built again, and catchUp() brings it in line with
// whatever wrote the diary (a build without search included).
class DiarySearch : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiarySearch)
public:
    // The index at `indexPath` of `diary`, encrypted with the diary's key.
    DiarySearch(QString indexPath, SqlitePath diary, QObject* parent = nullptr);
    ~DiarySearch() override;
    // Where the index of the diary at `diaryPath` lives: beside it.
    static QString pathBeside(const QString& diaryPath);

    // Compares every text of the diary with the index and indexes what differs.
    void catchUp();
    // These entries were written (saved, deleted, pulled): indexed again or removed.
    void entriesWritten(const QStringList& ids);
    // The summaries were written: those that differ are indexed again.
    void summariesWritten();
    // Empties the index, its file included: the diary was emptied for another account.
    void clear();

    struct Found {
        TimelineItem item; // an entry as lists hold it, or a summary
        Snippet snippet;   // of the entry's text, or of the summary's words (markdownWords)
    };
    struct Results {
        QString query;
        int count = 0;      // every match, not only those in `items`
        QList<Found> items; // from `offset`, newest first
        int next = 0;       // the offset of the page that follows
        std::optional<QString> error;
    };
    // The texts holding every term of `query`, newest first: `limit` of them from `offset`.
    // Never throws: a failure (the index could not be read, the search was closed) is `error`.
    QCoro::Task<Results> find(QString query, int offset, int limit);
    // What was written on each day that has an entry, in date order, as the index counted it
    // (tallyDays without reading the diary's texts); none while the index may be behind the
    // diary: before the first catch-up has gone through it, during one, after a failure. Asked
    // after a write was told, it holds that write.
    QCoro::Task<std::optional<QList<DayTally>>> writtenDays();
    // Completes once the worker has done everything asked of it so far.
    QCoro::Task<> settled();

    // How much of a build is done, 0–99; -1 while no build runs. Small catch-ups run quietly.
    int buildProgress() const { return m_progress; }

signals:
    void buildProgressChanged(int percent);
    // What a search finds may have changed.
    void indexChanged();

private:
    class Worker;
    // The worker, its thread started at the first thing asked of it: a start that asks nothing
    // (the first screen) starts no thread.
    Worker* worker();

    QThread m_thread;
    Worker* m_worker = nullptr;
    int m_progress = -1;
};

} // namespace velloria
