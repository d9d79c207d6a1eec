#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <memory>
#include <vector>

#include "core/storage/sqlite_file.h"

namespace velloria {

// A failure of the index file: the index is dropped and built again.
class SearchIndexError : public StorageError {
public:
    using StorageError::StorageError;
};

// The full-text index of the diary's texts, in a file of its own beside the diary: derived
// data that can be deleted and built again. Every character of the folded text
// (foldForSearch) is a token of its own (a run of white space is one), so a term is a phrase of
// its characters and a match is exactly a substring: one- and two-character Chinese words
// included, never across punctuation.
//
// Each text is held under a key with a stamp (what the text was, to tell whether it changed)
// and an order (newest first). One thread uses an index at a time.
class SearchIndex {
public:
    // Opens or creates the index at `path`, readable by the user alone, encrypted with `key`
    // when one is given. Throws DbError when it cannot, when the file is not an index, is an
    // index of another version, or `key` does not open it.
    static std::unique_ptr<SearchIndex> open(const QString& path, DataKeyPtr key = {});
    // Registers the index's tokenizer on a connection: whatever reads or checks the index's
    // file (its integrity_check included) needs it first.
    static void prepare(SQLite::Database& db);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    struct Text {
        QString key;
        QString text;
        qint64 stamp = 0;
        qint64 order = 0; // larger is newer
        // How much of it was written (writtenLength of an entry's own text); none for -1.
        qint64 written = -1;
    };
    // Indexes each text under its key, replacing what the key held; all in one transaction.
    void put(const QList<Text>& texts);
    void put(const QString& key, const QString& text) { put({{key, text}}); }
    // Removes the texts of these keys; how many the index held.
    int remove(const QStringList& keys);
    int remove(const QString& key) { return remove(QStringList{key}); }
    // Leaves nothing of removed texts anywhere in the files, at the cost of rewriting the whole
    // full-text index: once after a batch of removals, not after each.
    void purge();
    // Whether texts were removed since the last purge (this run or an earlier one).
    bool purgeWanted();
    // The stamps of the keys from `after` (exclusive) to `upTo` (inclusive; an empty `upTo`:
    // every key after `after` that starts with `prefix`), all starting with `prefix`.
    QHash<QString, qint64> stamps(const QString& prefix, const QString& after, const QString& upTo);
    qint64 size();
    // The texts under `prefix` that were counted, summed by the part of their order above
    // `orderShift` bits (for entries, the day), in that order.
    struct Sum {
        qint64 group = 0;
        int texts = 0;
        qint64 written = 0;
    };
    QList<Sum> writtenBy(const QString& prefix, int orderShift);

    // The documents whose text holds every term, newest first; none for no terms.
    std::vector<qint64> matches(const QStringList& terms);
    QString keyOf(qint64 document);
    // matches() of searchTerms(query), as keys.
    QStringList search(const QString& query);

private:
    struct Impl;
    explicit SearchIndex(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace velloria
