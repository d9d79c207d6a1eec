#include "ui/pages/timeline_model.h"

#include <QTextBoundaryFinder>

#include <algorithm>

namespace velloria {

namespace {

// White space as ECMAScript's \s knows it: the Unicode space separators, the line
// terminators, tab, vertical tab, form feed and the byte order mark.
bool isSpace(char16_t c)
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

QStringView trimmed(QStringView text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && isSpace(text[from].unicode()))
        ++from;
    while (to > from && isSpace(text[to - 1].unicode()))
        --to;
    return text.mid(from, to - from);
}

// At most `units` UTF-16 units, ending on a grapheme cluster boundary: an emoji sequence, a flag
// or a letter with its combining marks is kept whole or left out whole.
QString cut(QStringView text, qsizetype units)
{
    if (text.size() <= units) return text.toString();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(units);
    const qsizetype end = graphemes.isAtBoundary() ? units : graphemes.toPreviousBoundary();
    return text.left(std::max<qsizetype>(end, 0)).toString();
}

} // namespace

QString _snippet(const QString& text)
{
    const QStringView body = trimmed(text);
    QString oneLine;
    oneLine.reserve(body.size());
    bool inSpace = false;
    for (const QChar c : body) {
        if (isSpace(c.unicode())) {
            if (!inSpace) oneLine += u' ';
            inSpace = true;
        } else {
            oneLine += c;
            inSpace = false;
        }
    }
    constexpr qsizetype kMax = 40;
    if (oneLine.size() <= kMax) return oneLine;
    return cut(oneLine, kMax) + u'…';
}

QString _firstLine(const QString& text)
{
    const QStringView body = trimmed(text);
    for (const QStringView piece : body.split(u'\n')) {
        if (trimmed(piece).isEmpty()) continue;
        return cut(piece, 24);
    }
    return {};
}

TimelineModel::TimelineModel(QObject* parent) : QAbstractListModel(parent) {}

void TimelineModel::setItems(QList<TimelineItem> items)
{
    beginResetModel();
    m_items = std::move(items);
    endResetModel();
}

int TimelineModel::rowOfKey(const QString& key) const
{
    const bool isEntry = key.startsWith(QLatin1String("entry-"));
    if (!isEntry && !key.startsWith(QLatin1String("summary-"))) return -1;
    const QStringView id = QStringView(key).mid(isEntry ? 6 : 8);
    for (int row = 0; row < m_items.size(); ++row) {
        const TimelineItem& item = m_items.at(row);
        if (isEntry ? (item.entry() && item.entry()->id == id)
                    : (item.summary() && item.summary()->id == id))
            return row;
    }
    return -1;
}

QString TimelineModel::keyOf(const TimelineItem& item)
{
    if (const Summary* s = item.summary()) return QStringLiteral("summary-") + s->id;
    if (const Entry* e = item.entry()) return QStringLiteral("entry-") + e->id;
    return {};
}

QString TimelineModel::titleOf(const TimelineItem& item)
{
    QString title;
    if (const Summary* s = item.summary())
        title = s->title;
    else if (const Entry* e = item.entry())
        title = e->title.isEmpty() ? _firstLine(e->text) : e->title;
    return title.isEmpty() ? QStringLiteral("无题") : title;
}

QString TimelineModel::secondLineOf(const TimelineItem& item)
{
    QString detail;
    if (const Summary* s = item.summary())
        detail = s->periodKey;
    else if (const Entry* e = item.entry())
        detail = e->subtitle.isEmpty() ? _snippet(e->text) : e->subtitle;
    const QString date = formatDate(item.date);
    return detail.isEmpty() ? date : date + QStringLiteral(" · ") + detail;
}

QString TimelineModel::trailingLabelOf(const TimelineItem& item)
{
    const Summary* s = item.summary();
    if (!s) return {};
    if (s->periodType == QLatin1String("week")) return QStringLiteral("周总结");
    if (s->periodType == QLatin1String("month")) return QStringLiteral("月总结");
    if (s->periodType == QLatin1String("year")) return QStringLiteral("年总结");
    // A period the app does not know yet is still a summary.
    return QStringLiteral("总结");
}

int TimelineModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_items.size());
}

QVariant TimelineModel::data(const QModelIndex& index, int role) const
{
    if (!index.isValid() || index.row() >= m_items.size()) return {};
    const TimelineItem& item = m_items.at(index.row());
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return titleOf(item);
    case SecondLineRole:
        return secondLineOf(item);
    case Qt::AccessibleTextRole:
        return titleOf(item) + QStringLiteral("，") + secondLineOf(item);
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
