#pragma once

#include "core/model/models.h"
#include "core/storage/db_error.h"

#include <QCoroTask>

#include <QList>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>

namespace velloria {

// The app's one SQLite file: entries, summaries, settings and the sync cursor.
// Every call runs on the calling (interface) thread and returns when SQLite is done, so calls
// complete in the order they are made. Each write is its own transaction. The file must have no
// other writer while it is open: entry reads are served from memory once the table is read.
//
// Opening reads no entry. firstEntries() reads what a first screen shows through an index;
// loadEntries() reads the whole table on a worker thread. The list reads (allEntries,
// dirtyEntries) are always whole: called before loadEntries() has completed, they read (or wait
// for) the table on the calling thread.
//
// Memory keeps each entry as a list shows it, packed (ListedEntry: the text cut to its head); the
// whole text stays in the file. entryById() and dirtyEntries() return whole entries, reading
// a cut text by key; the lists (firstEntries, allEntries, listedOn, listedRow) return listed
// ones.
class LocalDb {
public:
    // Opens the file at `path`, creating it with the schema when it is new; encrypted with `key`
    // when one is given (a plain file is encrypted first), plain otherwise.
    // Throws DbError when the file cannot be opened, is not a database, is of a newer schema, or
    // is encrypted and `key` does not open it (Kind::WrongKey).
    static std::unique_ptr<LocalDb> open(const QString& path, DataKeyPtr key = {});
    ~LocalDb();
    LocalDb(const LocalDb&) = delete;
    LocalDb& operator=(const LocalDb&) = delete;

    std::optional<QString> setting(const QString& key);
    void setSetting(const QString& key, const QString& value);

    qint64 cursor();
    void setCursor(qint64 cursor);

    // A deleted entry is stored without its title, subtitle and text.
    void upsertEntry(const Entry& entry);
    void upsertSummary(const Summary& summary);

    // Adds the entries whose id the diary does not hold and the summaries of periods it has no
    // summary of, all in one transaction or none; what it holds is never replaced. Returns how
    // many of each were added.
    struct Added {
        int entries = 0;
        int summaries = 0;
    };
    Added addRecords(const QList<Entry>& entries, const QList<Summary>& summaries);
    // Replaces the whole file (entries, summaries, settings, the cursor) with the diary file at
    // `path`, in one transaction: the diary is the old one or the new one, whenever the
    // process stops. Throws DbError, with the diary unchanged, when `path` is not a diary of
    // this schema.
    void replaceWith(const QString& path);

    // Empties the diary (entries, summaries, the cursor) in one transaction; settings stay.
    // For a different account signing in on this machine.
    void forgetDiary();

    // The newest `count` entries not deleted, in the order of allEntries(); quick at any size.
    ListedEntries firstEntries(int count);
    // Reads every entry off the interface thread; completes on it once the reads below are
    // served from memory. Writes made meanwhile are kept.
    QCoro::Task<> loadEntries();
    bool entriesLoaded() const;
    // An entry written since the last takeWrites(), once however often, with the listed
    // (not deleted) entry it replaced: none when it was new or deleted.
    struct EntryWrite {
        QString id;
        std::optional<ListedEntry> before;
    };
    struct Writes {
        // Null when this object cannot tell (a write before the table was in memory, or the
        // diary emptied): the lists must be read whole.
        std::optional<QList<EntryWrite>> entries;
        bool summaries = false;
    };
    // What was written since the last call, and starts counting afresh.
    Writes takeWrites();

    QList<Entry> dirtyEntries();
    // Entries not deleted, newest entry date first, then newest created first.
    ListedEntries allEntries();
    // Every summary as a list keeps it (Summary::listed()), latest end date first.
    QList<Summary> allSummaries();
    // The same, only those that end on `date` (yyyy-MM-dd) or later: what a first screen shows
    // beside the entries from `date` on.
    QList<Summary> summariesSince(const QString& date);
    // The whole summary with `id`; none when the diary does not hold it.
    std::optional<Summary> summaryById(const QString& id);
    // The whole entry with `id`, deleted or not; none when the diary never held it.
    std::optional<Entry> entryById(const QString& id);
    // The entries dated `from` to `to` (yyyy-MM-dd, both included) that a list shows: each one's
    // date and whole text in UTF-8, valid during the call. In no particular order.
    void forEachListedTextBetween(
        const QString& from, const QString& to,
        const std::function<void(QUtf8StringView entryDate, QUtf8StringView text)>& visit);
    // The ids of the entries of `date` (yyyy-MM-dd) a list shows, in the timeline's order.
    QStringList listedIdsOn(const QString& date);
    // The entries of any of `dates` as the lists hold them, in the timeline's order (latest
    // date first): one read.
    QList<Entry> listedOn(const QStringList& dates);
    // The earliest date of an entry a list shows, as stored; empty when there is none.
    QString firstListedDate();
    // The entry with `id` as the lists hold it, packed (no read of its text); a null one when
    // the diary never held it.
    ListedEntry listedRow(const QString& id);

    // The server would not take the entry as it is stored now (a refusal of that entry alone):
    // its reason, kept in memory until the entry is written again. The entry stays dirty, and the
    // next sync offers it again.
    void setRefusal(const QString& id, const QString& reason);
    std::optional<QString> refusal(const QString& id) const;

    // The file can only be read (its disk, folder or mode forbid writing): every write fails.
    bool readOnly() const;

    // Moves every write into the main file and empties the write-ahead log, so that old page
    // images (an overwritten secret) are gone from disk as well.
    void scrub();
    // The same after a deleted entry's words were overwritten (a deletion stores only what the
    // sync needs: id, dates, flags and seq), when no reader holds the log; otherwise nothing
    // happens and the next call tries again.
    void scrubFreedWords();

    QString path() const;
    // The key the file is encrypted with; null when it is plain. What reads the diary through a
    // connection of its own (the search, a backup, an export) opens it with this key.
    DataKeyPtr key() const;
    // Both, for whatever reads the diary through a connection of its own.
    SqlitePath file() const;

private:
    struct Impl;
    explicit LocalDb(std::unique_ptr<Impl> impl);
    // The entries table in memory, read now if it is not.
    void ensureWhole();
    std::unique_ptr<Impl> d;
};

} // namespace velloria
