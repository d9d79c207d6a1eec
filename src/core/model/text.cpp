#include "core/model/text.h"

#include <QHash>
#include <QLocale>
#include <QRegularExpression>
#include <QTextBoundaryFinder>

#include <md4c.h>

#include <algorithm>
#include <cctype>
#include <optional>
#include <vector>

namespace velloria {

bool isBlank(char16_t c)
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

QStringView trimBlanks(QStringView text)
{
    qsizetype from = 0, to = text.size();
    while (from < to && isBlank(text[from].unicode()))
        ++from;
    while (to > from && isBlank(text[to - 1].unicode()))
        --to;
    return text.mid(from, to - from);
}

QString oneLine(QStringView text)
{
    const QStringView body = trimBlanks(text);
    QString line;
    line.reserve(body.size());
    bool inSpace = false;
    for (const QChar c : body) {
        if (isBlank(c.unicode())) {
            if (!inSpace) line += u' ';
            inSpace = true;
        } else {
            line += c;
            inSpace = false;
        }
    }
    return line;
}

qsizetype graphemeBoundaryBefore(QStringView text, qsizetype at)
{
    if (at <= 0) return 0;
    if (at >= text.size()) return text.size();
    QTextBoundaryFinder graphemes(QTextBoundaryFinder::Grapheme, text);
    graphemes.setPosition(at);
    return graphemes.isAtBoundary() ? at : std::max<qsizetype>(graphemes.toPreviousBoundary(), 0);
}

QString cutAtGrapheme(QStringView text, qsizetype units)
{
    if (text.size() <= units) return text.toString();
    return text.left(graphemeBoundaryBefore(text, units)).toString();
}

namespace {

// What an entity stands for: a number, or one of the names a summary is likely to hold; an
// unknown name is kept as written.
QString entityText(QByteArrayView entity)
{
    static const QHash<QByteArray, char32_t> named{
        {"amp", u'&'},      {"lt", u'<'},       {"gt", u'>'},       {"quot", u'"'},
        {"apos", u'\''},    {"nbsp", 0x00A0},   {"ensp", 0x2002},   {"emsp", 0x2003},
        {"thinsp", 0x2009}, {"hellip", 0x2026}, {"mdash", 0x2014},  {"ndash", 0x2013},
        {"lsquo", 0x2018},  {"rsquo", 0x2019},  {"ldquo", 0x201C},  {"rdquo", 0x201D},
        {"laquo", 0x00AB},  {"raquo", 0x00BB},  {"middot", 0x00B7}, {"bull", 0x2022},
        {"copy", 0x00A9},   {"reg", 0x00AE},    {"trade", 0x2122},  {"deg", 0x00B0},
        {"times", 0x00D7},  {"divide", 0x00F7}, {"yen", 0x00A5},    {"euro", 0x20AC},
        {"pound", 0x00A3},  {"cent", 0x00A2},   {"sect", 0x00A7},   {"para", 0x00B6}};
    const QByteArrayView name = entity.sliced(1, entity.size() - 2); // without & and ;
    char32_t c = 0;
    if (name.startsWith('#')) {
        const bool hex = name.size() > 1 && (name[1] == 'x' || name[1] == 'X');
        bool ok = false;
        const uint n = name.sliced(hex ? 2 : 1).toByteArray().toUInt(&ok, hex ? 16 : 10);
        // As CommonMark reads it: nothing, a surrogate or beyond Unicode is U+FFFD.
        c = ok && n != 0 && n <= 0x10FFFF && !(n >= 0xD800 && n <= 0xDFFF) ? char32_t(n) : 0xFFFD;
    } else if (const auto known = named.constFind(name.toByteArray()); known != named.cend()) {
        c = known.value();
    } else {
        return QString::fromUtf8(entity);
    }
    return QString::fromUcs4(&c, 1);
}

// The words of a Markdown text, gathered from md4c's callbacks.
class MarkdownWords {
public:
    explicit MarkdownWords(const QByteArray& source) : m_source(source)
    {
        for (qsizetype at = source.indexOf('\n'); at >= 0; at = source.indexOf('\n', at + 1))
            m_breaks.push_back(at);
    }

    // The words, or nothing when md4c could not read the text.
    std::optional<QString> read()
    {
        MD_PARSER parser{};
        parser.flags = MD_DIALECT_GITHUB;
        parser.enter_block = [](MD_BLOCKTYPE type, void*, void* self) {
            static_cast<MarkdownWords*>(self)->enter(type);
            return 0;
        };
        parser.leave_block = [](MD_BLOCKTYPE type, void*, void* self) {
            if (type == MD_BLOCK_TABLE) static_cast<MarkdownWords*>(self)->m_table = Table::None;
            return 0;
        };
        parser.enter_span = [](MD_SPANTYPE, void*, void*) { return 0; };
        parser.leave_span = [](MD_SPANTYPE, void*, void*) { return 0; };
        parser.text = [](MD_TEXTTYPE type, const MD_CHAR* text, MD_SIZE size, void* self) {
            static_cast<MarkdownWords*>(self)->text(type, QByteArrayView(text, size));
            return 0;
        };
        if (md_parse(m_source.constData(), MD_SIZE(m_source.size()), &parser, this) != 0)
            return std::nullopt;
        return m_words;
    }

private:
    // Where a table's next words go: on the same line, after a gap, or on the next line.
    enum class Table { None, Start, Same, Gap, Row };

    void enter(MD_BLOCKTYPE type)
    {
        if (type == MD_BLOCK_TABLE) m_table = Table::Start;
        if (type == MD_BLOCK_TR && m_table != Table::Start) m_table = Table::Row;
        if ((type == MD_BLOCK_TH || type == MD_BLOCK_TD) && m_table == Table::Same)
            m_table = Table::Gap;
    }

    void text(MD_TEXTTYPE type, QByteArrayView text)
    {
        // A line's end (a break, md4c's own "\n" in a verbatim block) is left to the line of the
        // words that follow.
        if (type == MD_TEXT_BR || type == MD_TEXT_SOFTBR ||
            (text == "\n" && lineOf(text.data()) < 0))
            return;
        switch (type) {
        case MD_TEXT_NULLCHAR:
            put(text, QStringLiteral("\uFFFD"));
            return;
        case MD_TEXT_ENTITY:
            put(text, entityText(text));
            return;
        case MD_TEXT_HTML:
            put(text, withoutTags(text));
            return;
        default:
            put(text, QString::fromUtf8(text));
        }
    }

    // The line of the source `text` starts on (-1: not in the source, as md4c's own "\n").
    qsizetype lineOf(const char* at) const
    {
        if (at < m_source.constData() || at > m_source.constData() + m_source.size()) return -1;
        const qsizetype offset = at - m_source.constData();
        return std::upper_bound(m_breaks.cbegin(), m_breaks.cend(), offset - 1) - m_breaks.cbegin();
    }

    // Adds `words`, which stand for `text`: on the line of the source `text` is on, or on its
    // table's row.
    void put(QByteArrayView text, const QString& words)
    {
        if (words.isEmpty()) return;
        const qsizetype line = lineOf(text.data());
        if (m_table == Table::None || m_table == Table::Start) {
            if (line > m_line) m_words += QString(line - m_line, u'\n');
        } else if (m_table == Table::Row) {
            m_words += u'\n';
        } else if (m_table == Table::Gap) {
            m_words += u' ';
        }
        if (m_table != Table::None) m_table = Table::Same;
        m_words += words;
        if (line >= 0)
            m_line = lineOf(text.data() + text.size());
        else
            m_line += words.count(u'\n');
    }

    // The text of raw HTML: tags and comments left out (a line break as a space), entities as
    // their characters. A tag may go on into the next piece of a block.
    QString withoutTags(QByteArrayView html)
    {
        static const QRegularExpression entity(
            QStringLiteral("&(?:#[0-9]{1,7}|#[xX][0-9a-fA-F]{1,6}|"
                           "[A-Za-z][A-Za-z0-9]{1,31});"));
        QByteArray kept;
        for (qsizetype i = 0; i < html.size(); ++i) {
            const char c = html[i];
            switch (m_html) {
            case Html::Text:
                if (html.sliced(i).startsWith("<!--")) {
                    m_html = Html::Comment;
                    i += 3;
                } else if (c == '<' && i + 1 < html.size() &&
                           (std::isalpha(static_cast<unsigned char>(html[i + 1])) ||
                            html[i + 1] == '/' || html[i + 1] == '!' || html[i + 1] == '?')) {
                    m_html = Html::Tag;
                    m_tag.clear();
                    m_tagNamed = false;
                } else {
                    kept += c;
                }
                break;
            case Html::Tag:
                if (c == '>') {
                    m_html = Html::Text;
                    if (m_tag.compare("br", Qt::CaseInsensitive) == 0) kept += ' ';
                } else if (c == '"' || c == '\'') {
                    m_quote = c;
                    m_html = Html::Quoted;
                } else if (!m_tagNamed && std::isalnum(static_cast<unsigned char>(c))) {
                    m_tag += c;
                } else if (!m_tag.isEmpty()) {
                    m_tagNamed = true;
                }
                break;
            case Html::Quoted:
                if (c == m_quote) m_html = Html::Tag;
                break;
            case Html::Comment:
                if (html.sliced(i).startsWith("-->")) {
                    m_html = Html::Text;
                    i += 2;
                }
                break;
            }
        }
        QString words = QString::fromUtf8(kept);
        QString decoded;
        qsizetype from = 0;
        for (const QRegularExpressionMatch& m : entity.globalMatch(words)) {
            decoded += QStringView(words).sliced(from, m.capturedStart() - from);
            decoded += entityText(m.captured().toUtf8());
            from = m.capturedEnd();
        }
        decoded += QStringView(words).sliced(from);
        return decoded;
    }

    const QByteArray& m_source;
    std::vector<qsizetype> m_breaks; // where the source's line feeds are
    QString m_words;
    qsizetype m_line = 0; // the source's line the words have reached
    Table m_table = Table::None;
    enum class Html { Text, Tag, Quoted, Comment };
    Html m_html = Html::Text;
    QByteArray m_tag; // the name of the tag being read
    bool m_tagNamed = false;
    char m_quote = 0;
};

} // namespace

QString markdownWords(QStringView markdown)
{
    QString source = markdown.toString();
    source.replace(QStringLiteral("\r\n"), QStringLiteral("\n")).replace(u'\r', u'\n');
    const QByteArray utf8 = source.toUtf8();
    return MarkdownWords(utf8).read().value_or(source);
}

QString isolated(QStringView text)
{
    QString out;
    out.reserve(text.size() + 2);
    out += QChar(0x2068);
    int open = 0;
    for (const QChar c : text) {
        if (c.unicode() >= 0x2066 && c.unicode() <= 0x2068) {
            ++open;
        } else if (c.unicode() == 0x2069) {
            if (open == 0) continue; // would end the isolate early
            --open;
        }
        out += c;
    }
    out += QString(open + 1, QChar(0x2069));
    return out;
}

QString formatCount(qint64 n)
{
    return QLocale(QLocale::Chinese).toString(n);
}

} // namespace velloria
