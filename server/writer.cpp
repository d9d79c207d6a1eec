/*
 * Turns diary text into tidied text with a title and subtitle, and turns dates into calendar
 * periods whose entries it sums up in Markdown. Nothing here keeps state between calls or reads
 * the clock, so equal input gives equal output. Period keys go both ways: parsing works out a date
 * inside the named period and hands it to the same function that builds periods from dates, so
 * both routes agree on key and bounds. Summaries fall back on the polishing step for entries
 * without a title.
 */
#include "writer.h"

#include <QRegularExpression>
#include <QStringList>

namespace velloria::server {

namespace {

bool isSentenceEnd(QChar c)
{
    return QStringLiteral("。！？!?.；;\n").contains(c);
}

// Returns the one sentence at index `skip`, without its end mark and cut to `maxChars` UTF-16
// units. Blank pieces don't count, so "A。。B" with `skip` 1 gives "B"; too few sentences give an
// empty string.
QString firstSentences(const QString& text, int skip, int maxChars)
{
    QStringList sentences;
    QString current;
    for (QChar c : text) {
        if (isSentenceEnd(c)) {
            if (!current.trimmed().isEmpty()) sentences << current.trimmed();
            current.clear();
        } else {
            current += c;
        }
    }
    if (!current.trimmed().isEmpty()) sentences << current.trimmed();
    if (sentences.size() <= skip) return QString();
    return sentences.at(skip).left(maxChars);
}

} // namespace

Polished polish(const QString& text)
{
    // Newline is left out of the set, so the line structure survives the collapsing.
    static const QRegularExpression spaces(QStringLiteral("[ \\t\\x{3000}\\r\\f\\v]+"));
    QStringList lines;
    for (QString line : text.split(QLatin1Char('\n'))) {
        line = line.replace(spaces, QStringLiteral(" ")).trimmed();
        if (line.isEmpty() && (lines.isEmpty() || lines.last().isEmpty()))
            continue; // no leading blank lines, no runs of them
        lines << line;
    }
    while (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();

    Polished p;
    p.text = lines.join(QLatin1Char('\n'));
    p.title = firstSentences(p.text, 0, 12);
    if (p.title.isEmpty()) p.title = QStringLiteral("无题");
    p.subtitle = firstSentences(p.text, 1, 16);
    // The copy is needed because `remove` edits in place. Newlines still count towards the number.
    if (p.subtitle.isEmpty())
        p.subtitle = QStringLiteral("共%1字").arg(QString(p.text).remove(QLatin1Char(' ')).size());
    return p;
}

Period periodOf(const QString& type, QDate date)
{
    if (type == QLatin1String("week")) {
        int isoYear = 0;
        // The ISO year can differ from the calendar year: 2027-01-01 falls in "2026-W53", which
        // starts on 2026-12-28.
        const int week = date.weekNumber(&isoYear);
        const QDate monday = date.addDays(1 - date.dayOfWeek());
        return {type, QStringLiteral("%1-W%2").arg(isoYear).arg(week, 2, 10, QLatin1Char('0')),
                monday, monday.addDays(6)};
    }
    if (type == QLatin1String("month")) {
        const QDate first(date.year(), date.month(), 1);
        return {type, first.toString(QStringLiteral("yyyy-MM")), first,
                first.addMonths(1).addDays(-1)};
    }
    // Any other type ends up here and comes back as "year".
    return {QStringLiteral("year"), QString::number(date.year()), QDate(date.year(), 1, 1),
            QDate(date.year(), 12, 31)};
}

std::optional<Period> parsePeriod(const QString& type, const QString& key)
{
    if (type == QLatin1String("week")) {
        static const QRegularExpression re(QStringLiteral("^(\\d{4})-W(\\d{2})$"));
        const auto m = re.match(key);
        if (!m.hasMatch()) return std::nullopt;
        const int year = m.captured(1).toInt(), week = m.captured(2).toInt();
        // 4 January is always in ISO week 1.
        const QDate jan4(year, 1, 4);
        const QDate monday = jan4.addDays(1 - jan4.dayOfWeek()).addDays(7 * (week - 1));
        // The round trip rejects weeks the year lacks: "2025-W53" lands on 2025-12-29, whose key
        // is "2026-W01".
        const Period p = periodOf(type, monday);
        return week >= 1 && p.key == key ? std::optional<Period>(p) : std::nullopt;
    }
    if (type == QLatin1String("month")) {
        static const QRegularExpression re(QStringLiteral("^(\\d{4})-(\\d{2})$"));
        const auto m = re.match(key);
        // A failed match and a month such as 13 both give an invalid date, so one check covers
        // them.
        const QDate first =
            m.hasMatch() ? QDate(m.captured(1).toInt(), m.captured(2).toInt(), 1) : QDate();
        return first.isValid() ? std::optional<Period>(periodOf(type, first)) : std::nullopt;
    }
    if (type == QLatin1String("year")) {
        static const QRegularExpression re(QStringLiteral("^\\d{4}$"));
        return re.match(key).hasMatch()
                   ? std::optional<Period>(periodOf(type, QDate(key.toInt(), 1, 1)))
                   : std::nullopt;
    }
    return std::nullopt;
}

QString summaryTitle(const Period& period)
{
    // The year comes from the key because "2026-W01" starts in 2025; `toInt` turns "05" into 5.
    if (period.type == QLatin1String("week"))
        return QStringLiteral("%1年第%2周小结")
            .arg(period.key.left(4))
            .arg(period.key.mid(6).toInt());
    if (period.type == QLatin1String("month"))
        return QStringLiteral("%1年%2月小结").arg(period.start.year()).arg(period.start.month());
    return QStringLiteral("%1年小结").arg(period.start.year());
}

QString summaryContent(const Period& period, const QList<EntryDigest>& entries)
{
    qsizetype chars = 0;
    for (const auto& e : entries)
        chars += e.text.size();
    QString md = QStringLiteral("## 概览\n\n%1 至 %2，写了 %3 篇日记，共 %4 字。\n\n## 记录\n\n")
                     .arg(period.start.toString(Qt::ISODate), period.end.toString(Qt::ISODate))
                     .arg(entries.size())
                     .arg(chars);
    // Both values go into one `arg` call, so a "%2" inside a title stays as written.
    for (const auto& e : entries)
        md += QStringLiteral("- %1：%2\n")
                  .arg(e.date, e.title.isEmpty() ? polish(e.text).title : e.title);
    return md;
}

} // namespace velloria::server
