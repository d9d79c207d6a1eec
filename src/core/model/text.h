#pragma once

#include <QString>
#include <QStringView>

namespace velloria {

// White space as ECMAScript's \s knows it: the Unicode space separators, the line terminators,
// tab, vertical tab, form feed and the byte order mark.
bool isBlank(char16_t c);
// `text` without blanks at either end.
QStringView trimBlanks(QStringView text);
// How long a row's excerpt of a text is, in UTF-16 units, before its "…".
constexpr qsizetype kSnippetUnits = 40;

// `text` trimmed, every run of blanks one space: the one line a row shows.
QString oneLine(QStringView text);
// Where a cut at or before `at` falls on a grapheme cluster boundary: an emoji sequence, a flag
// or a letter with its combining marks is kept whole or left out whole.
qsizetype graphemeBoundaryBefore(QStringView text, qsizetype at);
// At most `units` UTF-16 units of `text`, ending on a grapheme cluster boundary.
QString cutAtGrapheme(QStringView text, qsizetype units);

// Markdown read as prose, as GitHub-flavoured Markdown renders it: the marks of headings,
// lists, quotes, emphasis and code left out, a link as its text, an image as its alt text, HTML
// tags and table pipes not shown, entities as their characters. Each line of words stays on the
// line of the source it came from (a table's row on one line, its cells apart by a space).
QString markdownWords(QStringView markdown);

// `text` as a first-strong isolate (U+2068 … U+2069), to show it inside other words: its
// direction neither takes from nor spills into what surrounds it. Isolates that `text` closes
// without opening are left out, and those it leaves open are closed, so the isolate ends where
// it should.
QString isolated(QStringView text);

// A count as the app writes it: "812", "12,345".
QString formatCount(qint64 n);

} // namespace velloria
