#pragma once

#include "core/models.h"

#include <QCoroTask>
#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <memory>
#include <optional>

namespace velloria {

// How search reads text: full-width Latin letters and digits as half-width (NFKC), Latin
// letters in lower case, every run of white space as one space. A query matches what a
// substring scan of the folded text finds.
QString foldForSearch(QStringView text);

// A query as the user types it: words separated by blanks must all occur, in any order, each
// as a substring, punctuation included (% _ \ * # - are characters to find, never
// operators). A phrase in double quotes (straight or curly) around words must occur as written,
// blanks included; a quote that encloses nothing is a character too. Each term is folded.
QStringList searchTerms(const QString& query);

// A stretch of a text, in UTF-16 units.
struct TextRange {
    qsizetype start = 0;
    qsizetype length = 0;
    bool operator==(const TextRange&) const = default;
};

// Where `terms` occur in `text` as search reads it, in order, overlapping ones joined; each
// range covers whole characters of `text`.
QList<TextRange> findTerms(QStringView text, const QStringList& terms);

// A row's excerpt of a text around the first place a term occurs, with every occurrence in it
// marked: the text on one line, about kSnippetUnits long, cut on grapheme cluster boundaries,
// "…" where it was cut. Without an occurrence, the excerpt a timeline row shows.
struct Snippet {
    QString text;
    QList<TextRange> marks;
};
Snippet snippetAround(QStringView text, const QStringList& terms);

// The diary's search: an index in a file of its own, kept by a worker thread that reads the
// diary file through a connection of its own. The interface thread only posts work and awaits
// answers, so typing never waits for the index. The index is derived data: when it is missing,
// damaged or of another version it is built again, and catchUp() brings it in line with
// whatever wrote the diary (a build without search included).
class DiarySearch : public QObject {
    Q_OBJECT
    Q_DISABLE_COPY_MOVE(DiarySearch)
public:
    DiarySearch(QString indexPath, QString diaryPath, QObject* parent = nullptr);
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
    QThread m_thread;
    Worker* m_worker = nullptr;
    int m_progress = -1;
};

} // namespace velloria
