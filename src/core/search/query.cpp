#include "core/search/query.h"

#include "core/model/text.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace velloria {

namespace {

bool isQuote(QChar c)
{
    return c == u'"' || c == u'\u201C' || c == u'\u201D';
}

// Characters that fold to themselves: most of what a Chinese diary holds.
bool foldsToItself(char16_t c)
{
    return (c >= 0x4E00 && c <= 0x9FFF) || (c >= 0x3400 && c <= 0x4DBF) ||
           (c < 0x80 && !(c >= u'A' && c <= u'Z') && c > u' ');
}

// The folded text and, when `from` is given, for each of its units where the character it
// came from starts in `text`, then text.size(). Each grapheme cluster folds on its own, so the
// folded text maps back onto whole characters of the source.
QString fold(QStringView text, QList<qsizetype>* from)
{
    QString out;
    out.reserve(text.size());
    if (from) {
        from->clear();
        from->reserve(text.size() + 1);
    }
    bool inSpace = false;
    const auto append = [&](QChar c, qsizetype source) {
        if (c.isSpace()) {
            if (inSpace) return;
            c = u' ';
            inSpace = true;
        } else {
            inSpace = false;
        }
        out += c;
        if (from) from->append(source);
    };
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    qsizetype at = 0;
    while (at < text.size()) {
        qsizetype next = graphemes.toNextBoundary();
        if (next <= at) next = text.size();
        if (next == at + 1 && foldsToItself(text[at].unicode())) {
            append(text[at], at);
        } else {
            const QString cluster =
                text.mid(at, next - at).toString().normalized(QString::NormalizationForm_KC);
            for (const QChar c : cluster.toLower())
                append(c, at);
        }
        at = next;
    }
    if (from) from->append(text.size());
    return out;
}

} // namespace

QString foldForSearch(QStringView text)
{
    return fold(text, nullptr);
}

QStringList searchTerms(const QString& query)
{
    QStringList terms;
    const auto add = [&](QStringView word) {
        const QString term = foldForSearch(word).trimmed();
        if (!term.isEmpty() && !terms.contains(term)) terms << term;
    };
    const qsizetype size = query.size();
    qsizetype at = 0;
    while (at < size) {
        if (query[at].isSpace()) {
            ++at;
            continue;
        }
        // A quote that opens a word makes a phrase when a quote that ends a word closes it
        // with something between them; any other quote is a character like the rest.
        if (isQuote(query[at])) {
            qsizetype close = at + 1;
            while (close < size &&
                   !(isQuote(query[close]) && (close + 1 == size || query[close + 1].isSpace())))
                ++close;
            const QStringView inside =
                QStringView(query).sliced(at + 1, std::min(close, size) - at - 1);
            if (close < size && !trimBlanks(inside).isEmpty()) {
                add(inside);
                at = close + 1;
                continue;
            }
        }
        qsizetype end = at;
        while (end < size && !query[end].isSpace())
            ++end;
        add(QStringView(query).sliced(at, end - at));
        at = end;
    }
    return terms;
}

QList<TextRange> findTerms(QStringView text, const QStringList& terms)
{
    QList<qsizetype> from;
    const QString folded = fold(text, &from);
    // Where folded unit `end` ends in the source: past the whole character it belongs to.
    const auto sourceEnd = [&](qsizetype end) {
        const qsizetype last = from.at(end - 1);
        while (end < from.size() - 1 && from.at(end) == last)
            ++end;
        return from.at(end);
    };
    QList<TextRange> found;
    for (const QString& term : terms) {
        if (term.isEmpty()) continue;
        for (qsizetype at = folded.indexOf(term); at >= 0; at = folded.indexOf(term, at + 1)) {
            const qsizetype start = from.at(at);
            found.append({start, sourceEnd(at + term.size()) - start});
        }
    }
    std::sort(found.begin(), found.end(),
              [](const TextRange& a, const TextRange& b) { return a.start < b.start; });
    QList<TextRange> joined;
    for (const TextRange& r : found) {
        if (!joined.isEmpty() && r.start <= joined.last().start + joined.last().length) {
            TextRange& last = joined.last();
            last.length = std::max(last.start + last.length, r.start + r.length) - last.start;
        } else {
            joined.append(r);
        }
    }
    return joined;
}

Snippet snippetAround(QStringView text, const QStringList& terms)
{
    // A few characters before the first hit show what leads to it; few enough that the hit is
    // in view on a narrow card, after the date.
    constexpr qsizetype kLead = 4;
    const QString line = oneLine(text);
    const QList<TextRange> hits = findTerms(line, terms);
    const qsizetype size = line.size();
    if (hits.isEmpty())
        return {size <= kSnippetUnits ? line : cutAtGrapheme(line, kSnippetUnits) + u'…', {}};
    qsizetype start = 0, end = size;
    if (size > kSnippetUnits) {
        // Never pulled back to fill the excerpt: the hit stays near its start, in view.
        start = graphemeBoundaryBefore(line, std::max<qsizetype>(hits.first().start - kLead, 0));
        end = start + kSnippetUnits >= size ? size
                                            : graphemeBoundaryBefore(line, start + kSnippetUnits);
    }
    Snippet snippet;
    const QString before = start > 0 ? QStringLiteral("…") : QString();
    snippet.text = before + line.mid(start, end - start) + (end < size ? QStringLiteral("…") : "");
    for (const TextRange& hit : hits) {
        const qsizetype from = std::max(hit.start, start);
        const qsizetype to = std::min(hit.start + hit.length, end);
        if (to > from) snippet.marks.append({from - start + before.size(), to - from});
    }
    return snippet;
}

} // namespace velloria
