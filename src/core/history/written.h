#pragma once

#include <QStringView>
#include <QUtf8StringView>

namespace velloria {

// How much a text holds, as a writer counts it: each Chinese character one (and each kana or
// hangul syllable), each word of letters or digits one ("iPhone15", "2025", "don't"), each emoji
// one however many code points draw it; spaces, punctuation and marks nothing.
qint64 writtenLength(QStringView text);
// The same of UTF-8 text, as the diary's file holds it.
qint64 writtenLength(QUtf8StringView text);

} // namespace velloria
