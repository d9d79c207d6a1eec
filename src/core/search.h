#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include <memory>

namespace velloria {

// How search reads text: full-width Latin letters and digits as half-width (NFKC), Latin
// letters in lower case, every run of white space as one space. A query matches what a
// substring scan of the folded text finds.
QString foldForSearch(const QString& text);

// A query as the user types it: words separated by blanks must all occur, in any order; a
// phrase in double quotes (straight or curly) must occur as written. Punctuation outside quotes
// separates words and is not searched for itself. Each term is folded.
QStringList searchTerms(const QString& query);

// The full-text index of the diary's texts, in a file of its own beside the diary: derived
// data that can be deleted and built again. Every character of the folded text is a token of
// its own (a run of white space is one), so a term is a phrase of its characters and a match is
// exactly a substring: one- and two-character Chinese words included, never across
// punctuation.
class SearchIndex {
public:
    // Opens or creates the index at `path`; throws DbError when it cannot.
    static std::unique_ptr<SearchIndex> open(const QString& path);
    ~SearchIndex();
    SearchIndex(const SearchIndex&) = delete;
    SearchIndex& operator=(const SearchIndex&) = delete;

    // Indexes `text` under `key`, replacing what the key held.
    void put(const QString& key, const QString& text);
    // Many texts at once, in one transaction: a build of the whole diary.
    struct Text {
        QString key;
        QString text;
    };
    void put(const QList<Text>& texts);
    void remove(const QString& key);
    // The keys whose text holds every term of `query`; none for a query without terms.
    QStringList search(const QString& query);

private:
    struct Impl;
    explicit SearchIndex(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> d;
};

} // namespace velloria
