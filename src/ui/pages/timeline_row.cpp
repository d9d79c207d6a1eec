#include "ui/pages/timeline_row.h"

#include "core/model/text.h"
#include "core/search/query.h"

#include <QPoint>

namespace velloria {

namespace {

const QString kDot = QStringLiteral(" · ");

// What follows the date on a row's second line: a summary's period, an entry's subtitle or the
// head of its text; a search's excerpt instead when the row is a search's.
QString detailOf(const TimelineItem& item, const Snippet* found)
{
    if (found) return found->text;
    if (const Summary* s = item.summary()) return s->periodKey;
    if (const Entry* e = item.entry())
        return e->subtitle.isEmpty() ? _snippet(e->text) : e->subtitle;
    return {};
}

QString secondLine(const QString& date, const QString& detail)
{
    return detail.isEmpty() ? date : date + kDot + detail;
}

} // namespace

QString _snippet(const QString& text)
{
    return snippetAround(text, {}).text; // no term: the head of the text on one line
}

QString _firstLine(const QString& text)
{
    const QStringView body = trimBlanks(text);
    for (const QStringView piece : body.split(u'\n')) {
        if (trimBlanks(piece).isEmpty()) continue;
        return cutAtGrapheme(piece, 24);
    }
    return {};
}

QString TimelineRow::keyOf(const TimelineItem& item)
{
    if (const Summary* s = item.summary()) return QStringLiteral("summary-") + s->id;
    if (const Entry* e = item.entry()) return QStringLiteral("entry-") + e->id;
    return {};
}

QString TimelineRow::titleOf(const TimelineItem& item)
{
    QString title;
    if (const Summary* s = item.summary())
        title = s->title;
    else if (const Entry* e = item.entry())
        title = e->title.isEmpty() ? _firstLine(e->text) : e->title;
    return title.isEmpty() ? QStringLiteral("无题") : title;
}

QString TimelineRow::secondLineOf(const TimelineItem& item)
{
    return secondLine(formatDate(item.date), detailOf(item, nullptr));
}

QString TimelineRow::trailingLabelOf(const TimelineItem& item)
{
    const Summary* s = item.summary();
    if (!s) return {};
    if (s->periodType == QLatin1String("week")) return QStringLiteral("周总结");
    if (s->periodType == QLatin1String("month")) return QStringLiteral("月总结");
    if (s->periodType == QLatin1String("year")) return QStringLiteral("年总结");
    // A period the app does not know yet is still a summary.
    return QStringLiteral("总结");
}

QVariant TimelineRow::data(const TimelineItem& item, int role, const Snippet* found)
{
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return titleOf(item);
    case SecondLineRole:
        return secondLine(formatDate(item.date), detailOf(item, found));
    case MarksRole: {
        if (!found) return {};
        const qsizetype before = formatDate(item.date).size() + kDot.size(); // the excerpt's start
        QVariantList marks;
        for (const TextRange& r : found->marks)
            marks << QVariant::fromValue(QPoint(int(before + r.start), int(r.length)));
        return marks;
    }
    case Qt::AccessibleTextRole: {
        const QString date = formatDate(item.date);
        const QString detail = detailOf(item, found);
        // A search's excerpt may begin in mid-sentence: it is read apart from the date.
        const QString line = found && !detail.isEmpty() ? date + QStringLiteral("，") + detail
                                                        : secondLine(date, detail);
        return titleOf(item) + QStringLiteral("，") + line;
    }
    case TrailingRole:
        return trailingLabelOf(item);
    case IsSummaryRole:
        return item.summary() != nullptr;
    case KeyRole:
        return keyOf(item);
    default:
        return {};
    }
}

} // namespace velloria
