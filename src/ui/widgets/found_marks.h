#pragma once

#include <QStringList>

class QTextEdit;

namespace velloria {

// Marks where `terms` occur in `edit`'s text, as search reads it, in the highlighter's colour,
// and scrolls the first into view without moving the caret. The marks go at the first change
// of the text. Returns how many places were marked.
int markFound(QTextEdit* edit, const QStringList& terms);

} // namespace velloria
