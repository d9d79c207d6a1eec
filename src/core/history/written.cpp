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

// Counts code points fed one by one.
class Counter {
public:
    void feed(char32_t c)
    {
        const Kind kind = kindOf(c);
        if (kind == Kind::Modifier) return; // part of what came before
        if (kind == Kind::Joiner) {
            m_joining = true;
            return;
        }
        // An apostrophe inside a word keeps it one ("don't") when letters follow.
        if ((c == '\'' || c == 0x2019) && m_inWord && !m_apostrophe) {
            m_apostrophe = true;
            return;
        }
        const bool flagHalf = c >= 0x1F1E6 && c <= 0x1F1FF;
        if (kind == Kind::WordPart) {
            if (!m_inWord) ++m_count;
        } else if (kind == Kind::Ideograph) {
            ++m_count;
        } else if (kind == Kind::Symbol) {
            if (!m_joining && !(flagHalf && m_afterFlag)) ++m_count;
        }
        m_afterFlag = flagHalf && !m_afterFlag;
        m_inWord = kind == Kind::WordPart;
        m_apostrophe = false;
        m_joining = false;
    }
    qint64 count() const { return m_count; }

private:
    qint64 m_count = 0;
    bool m_inWord = false;     // inside a word of letters or digits
    bool m_apostrophe = false; // an apostrophe just after a word's letters
    bool m_joining = false;    // after a joiner: the next symbol belongs to the one before
    bool m_afterFlag = false;  // after the first half of a flag
};

} // namespace

qint64 writtenLength(QStringView text)
{
    Counter counter;
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size; ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c) && i + 1 < size && text[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), text[++i].unicode());
        else if (QChar::isSurrogate(c))
            continue; // a lone half is nothing
        counter.feed(c);
    }
    return counter.count();
}

qint64 writtenLength(QUtf8StringView text)
{
    // Decoded here, without a UTF-16 copy: the record reads every text of the diary.
    Counter counter;
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const qsizetype size = text.size();
    for (qsizetype i = 0; i < size;) {
        const unsigned char b = s[i];
        char32_t c;
        qsizetype length;
        if (b < 0x80) {
            c = b;
            length = 1;
        } else if ((b & 0xE0) == 0xC0) {
            c = b & 0x1F;
            length = 2;
        } else if ((b & 0xF0) == 0xE0) {
            c = b & 0x0F;
            length = 3;
        } else if ((b & 0xF8) == 0xF0) {
            c = b & 0x07;
            length = 4;
        } else {
            ++i; // not the start of a character
            continue;
        }
        if (i + length > size) break;
        bool whole = true;
        for (qsizetype k = 1; k < length; ++k) {
            if ((s[i + k] & 0xC0) != 0x80) whole = false;
            c = (c << 6) | (s[i + k] & 0x3F);
        }
        if (!whole) {
            ++i;
            continue;
        }
        i += length;
        counter.feed(c);
    }
    return counter.count();
}

} // namespace velloria
