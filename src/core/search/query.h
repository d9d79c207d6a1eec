#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>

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

} // namespace velloria
