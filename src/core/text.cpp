/*
 * Finds blanks, trims and collapses them, shortens text without splitting a grapheme, and strips
 * common Markdown marks. One test of what is blank serves both trimming and collapsing, so the two
 * agree. Positions and lengths count UTF-16 units, not visible characters.
 */
#include "core/text.h"

#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <algorithm>

namespace velloria {

bool isBlank(char16_t c)
{
    switch (c) {
    case u'\t':
    case u'\n':
    case u'\v':
    case u'\f':
    case u'\r':
    case u' ':
    case 0x00A0:
    case 0x1680:
    case 0x2028:
    case 0x2029:
    case 0x202F:
    case 0x205F:
    case 0x3000:
    case 0xFEFF:
        return true;
    default:
        return c >= 0x2000 && c <= 0x200A;
    }
}

QStringView trimBlanks(QStringView text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && isBlank(text[from].unicode()))
        ++from;
    while (to > from && isBlank(text[to - 1].unicode()))
        --to;
    // Text of blanks alone gives an empty view; the view still points into the caller's
    // characters.
    return text.mid(from, to - from);
}

QString oneLine(QStringView text)
{
    const QStringView body = trimBlanks(text);
    QString line;
    line.reserve(body.size());
    bool inSpace = false;
    for (const QChar c : body) {
        if (isBlank(c.unicode())) {
            // The first blank of a run stands for all of it: "a \n\tb" gives "a b".
            if (!inSpace) line += u' ';
            inSpace = true;
        } else {
            line += c;
            inSpace = false;
        }
    }
    return line;
}

qsizetype graphemeBoundaryBefore(QStringView text, qsizetype at)
{
    if (at <= 0) return 0;
    if (at >= text.size()) return text.size();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(at);
    // Moves back, never forward: "e" plus a combining accent, cut at 1, gives 0.
    return graphemes.isAtBoundary() ? at : std::max<qsizetype>(graphemes.toPreviousBoundary(), 0);
}

QString cutAtGrapheme(QStringView text, qsizetype units)
{
    if (text.size() <= units) return text.toString();
    return text.left(graphemeBoundaryBefore(text, units)).toString();
}

QString markdownWords(QStringView markdown)
{
    // The group repeats, so "> - ## Title" becomes "Title" in one pass, while "#tag" stays for
    // want of a blank.
    static const QRegularExpression opening(
        QStringLiteral(R"(^[ \t]*(?:#{1,6}[ \t]+|[-*+][ \t]+|\d{1,9}[.)][ \t]+|>[ \t]?)+)"),
        QRegularExpression::MultilineOption);
    static const QRegularExpression emphasis(QStringLiteral(R"(\*\*|__|`)"));
    QString words = markdown.toString();
    words.remove(opening);
    words.remove(emphasis);
    return words;
}

} // namespace velloria
