#include "ui/widgets/found_marks.h"

#include "core/search/search.h"
#include "ui/theme.h"

#include <QScrollBar>
#include <QTextEdit>
#include <QTimer>

namespace velloria {

namespace {
constexpr char kFollowsScheme[] = "velloria.marksFollowScheme";
} // namespace

int markFound(QTextEdit* edit, const QStringList& terms)
{
    QTextDocument* document = edit->document();
    const QList<TextRange> found = findTerms(document->toPlainText(), terms);
    QTextCharFormat marked;
    marked.setBackground(QColor(roleColor(ColorRole::Mark)));
    QList<QTextEdit::ExtraSelection> marks;
    for (const TextRange& range : found) {
        QTextCursor cursor(document);
        cursor.setPosition(int(range.start));
        cursor.setPosition(int(range.start + range.length), QTextCursor::KeepAnchor);
        marks.append({cursor, marked});
    }
    edit->setExtraSelections(marks);
    // The marks of a later search, or none, take the highlighter of the scheme painted then.
    if (!edit->property(kFollowsScheme).toBool()) {
        edit->setProperty(kFollowsScheme, true);
        followScheme(edit, [edit] {
            QList<QTextEdit::ExtraSelection> shown = edit->extraSelections();
            for (QTextEdit::ExtraSelection& mark : shown)
                mark.format.setBackground(QColor(roleColor(ColorRole::Mark)));
            edit->setExtraSelections(shown);
        });
    }
    if (found.isEmpty()) return 0;

    // The first place a third of the way down the view, where the eye starts reading; once the
    // page that just opened is laid out.
    QTimer::singleShot(0, edit, [edit, at = int(found.first().start)] {
        QTextCursor first(edit->document());
        first.setPosition(std::min(at, edit->document()->characterCount() - 1));
        const QRect rect = edit->cursorRect(first);
        QScrollBar* bar = edit->verticalScrollBar();
        bar->setValue(bar->value() + rect.top() - edit->viewport()->height() / 3);
    });

    // Typing ends the marks; a change of layout alone (a resize) does not.
    auto connection = std::make_shared<QMetaObject::Connection>();
    *connection = QObject::connect(document, &QTextDocument::contentsChange, edit,
                                   [edit, connection](int, int removed, int added) {
                                       if (removed == 0 && added == 0) return;
                                       edit->setExtraSelections({});
                                       QObject::disconnect(*connection);
                                   });
    return int(found.size());
}

} // namespace velloria
