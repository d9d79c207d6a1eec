#include "core/history/written.h"

#include <QChar>

namespace velloria {

namespace {

enum class Kind { Nothing, Ideograph, WordPart, Symbol, Joiner, Modifier };

bool isIdeograph(char32_t c)
{
    return (c >= 0x3400 && c <= 0x4DBF) || (c >= 0x4E00 && c <= 0x9FFF) ||
           (c >= 0xF900 && c <= 0xFAFF) || (c >= 0x20000 && c <= 0x3134F) || // Han
           (c >= 0x3040 && c <= 0x30FF) || (c >= 0x31F0 && c <= 0x31FF) ||   // kana
           (c >= 0xAC00 && c <= 0xD7AF) || c == 0x3007;                      // hangul, 〇
}

Kind kindOf(char32_t c)
{
    if (c < 0x80) { // the common case first
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))
            return Kind::WordPart;
        return Kind::Nothing;
    }
    if (isIdeograph(c)) return Kind::Ideograph;
    // What joins or changes the symbol before it: the zero-width joiner, variation selectors,
    // skin tones, the keycap, tags.
    if (c == 0x200D) return Kind::Joiner;
    if ((c >= 0xFE00 && c <= 0xFE0F) || (c >= 0x1F3FB && c <= 0x1F3FF) || c == 0x20E3 ||
        (c >= 0xE0020 && c <= 0xE007F))
        return Kind::Modifier;
    switch (QChar::category(c)) {
    case QChar::Letter_Uppercase:
    case QChar::Letter_Lowercase:
    case QChar::Letter_Titlecase:
    case QChar::Letter_Modifier:
    case QChar::Letter_Other:
    case QChar::Number_DecimalDigit:
    case QChar::Number_Letter:
    case QChar::Number_Other:
        return Kind::WordPart;
    case QChar::Symbol_Other: // emoji and pictographs
        return Kind::Symbol;
    case QChar::Mark_NonSpacing:
    case QChar::Mark_SpacingCombining:
    case QChar::Mark_Enclosing:
        return Kind::Modifier;
    default:
        return (c >= 0x1F1E6 && c <= 0x1F1FF) ? Kind::Symbol : Kind::Nothing; // flags' halves
    }
}

} // namespace

qint64 writtenLength(QStringView text)
{
    qint64 count = 0;
    bool inWord = false;    // inside a word of letters or digits
    bool joining = false;   // after a joiner: the next symbol belongs to the one before
    bool afterFlag = false; // after the first half of a flag
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        const Kind kind = kindOf(c);
        if (kind == Kind::Modifier) continue; // part of what came before
        if (kind == Kind::Joiner) {
            joining = true;
            continue;
        }
        // An apostrophe inside a word keeps it one ("don't").
        if ((c == '\'' || c == 0x2019) && inWord && i + 1 < size &&
            kindOf(text[i + 1].unicode()) == Kind::WordPart)
            continue;
        const bool flagHalf = c >= 0x1F1E6 && c <= 0x1F1FF;
        if (kind == Kind::WordPart) {
            if (!inWord) ++count;
        } else if (kind == Kind::Ideograph) {
            ++count;
        } else if (kind == Kind::Symbol) {
            if (!joining && !(flagHalf && afterFlag)) ++count;
        }
        afterFlag = flagHalf && !afterFlag;
        inWord = kind == Kind::WordPart;
        joining = false;
    }
    return count;
}

} // namespace velloria
