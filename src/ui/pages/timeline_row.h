#pragma once

#include "core/model/models.h"

#include <QVariant>

namespace velloria {

struct Snippet;

// A row's excerpt of an entry's text: trimmed, every run of white space one space, at most 40
// UTF-16 units and then "…".
QString _snippet(const QString& text);
// A row's title from an entry's text: the first line with content, cut to 24 UTF-16 units
// without an ellipsis.
QString _firstLine(const QString& text);

// What a row of the timeline shows, in the timeline's list and in its search results alike: the
// roles under which the models hand it to the views, and the texts it is made of.
class TimelineRow {
public:
    enum Role {
        TitleRole = Qt::UserRole + 1, // the row's title, "无题" when there is none
        SecondLineRole, // the date label, then " · " and the detail when there is one
        TrailingRole,   // "周总结", "月总结" or "年总结"; empty for entries
        IsSummaryRole,
        KeyRole, // "entry-" + id or "summary-" + id
        // Search results only: the stretches of the second line to mark, each a QPoint of its
        // start and length.
        MarksRole,
        // The timeline only: the row is one of the day the calendar brought it to.
        DayMarkedRole,
    };

    static QString keyOf(const TimelineItem& item);
    static QString titleOf(const TimelineItem& item);
    static QString secondLineOf(const TimelineItem& item);
    static QString trailingLabelOf(const TimelineItem& item);

    // What `item`'s row holds under `role`. A search's row shows `found`, the excerpt around
    // its hits, in place of the item's own detail, with the hits marked.
    static QVariant data(const TimelineItem& item, int role, const Snippet* found = nullptr);
};

} // namespace velloria
