#include "ui/book_pdf.h"

#include "core/model/text.h"
#include "core/util/whole_file.h"
#include "ui/markdown_document.h"
#include "ui/theme.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextLayout>
#include <QTextList>
#include <QTextTable>

#include <algorithm>
#include <stdexcept>

namespace velloria {

namespace {

// A book is printed on the day's paper, whatever the screen shows.
QColor printed(ColorRole role)
{
    return QColor(roleColor(role, Brightness::Light));
}

// Both ends count as inside, so a range from 1 March to 31 March holds both days. A date that does
// not parse is outside every range.
bool inRange(const QString& date, const BookRange& range)
{
    const QDate day = QDate::fromString(date, Qt::ISODate);
    return day.isValid() && day >= range.from && day <= range.to;
}

// A paragraph of a printed text: its words, and whether it heads what follows.
struct Paragraph {
    QString text;
    bool heading = false;
};

// One thing the book prints: an entry or a summary, placed by date.
struct Piece {
    QString date;
    // Orders pieces that share a date; it is not printed.
    QString stamp;
    QString heading; // the date line
    QString title;
    QList<Paragraph> paragraphs;
    // False for a summary, which is printed but not counted in the progress.
    bool entry = true;
};

// An entry's text, its lines as they are, the Markdown's marks left out.
QList<Paragraph> entryParagraphs(const QString& text)
{
    QList<Paragraph> paragraphs;
    // Empty lines survive the split and become empty ruled lines, so the entry keeps its own
    // spacing.
    for (const QString& line : markdownWords(text).split(u'\n'))
        paragraphs.append(Paragraph{line, false});
    return paragraphs;
}

// A summary's Markdown read as the summary page reads it (MarkdownDocument: raw HTML as text,
// no picture loaded, links as their text), in paragraphs of plain words: a heading, a list item
// after its marker, a table's row with its cells side by side, an empty line between blocks.
// Pictures, which are loaded from nowhere, are left out.
QList<Paragraph> summaryParagraphs(const QString& markdown)
{
    MarkdownDocument document;
    document.setInertMarkdown(markdown);
    QList<Paragraph> paragraphs;
    // Adds one empty paragraph at most, and none at the very top, so calling it twice in a row
    // does no harm.
    const auto gap = [&] {
        if (!paragraphs.isEmpty() && !paragraphs.last().text.isEmpty())
            paragraphs.append(Paragraph{});
    };
    QTextTable* table = nullptr;
    int row = -1;
    QStringList cells;
    // Must run whenever a row is left: at the next row, at another table, at text after the table
    // and at the end of the document. Otherwise the cells gathered so far would be lost or run
    // into the next row.
    const auto endRow = [&] {
        if (!cells.isEmpty())
            paragraphs.append(Paragraph{cells.join(QStringLiteral("\u3000\u3000")), false});
        cells.clear();
    };
    bool listed = false; // the block before was a list item or a line of code
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QString words = block.text();
        // An inline picture stands in the block's text as this one character; removing it leaves
        // only the words.
        words.remove(QChar::ObjectReplacementCharacter);
        words.replace(QChar::LineSeparator, u' ');
        const QTextCursor at(block);
        if (QTextTable* in = at.currentTable()) {
            const int cellRow = in->cellAt(at).row();
            // The blocks of a table come cell by cell, row by row. With A and B in row 0 and C and
            // D in row 1, reaching C prints A and B as one paragraph, and C and D follow when the
            // table ends.
            if (in != table) {
                endRow();
                gap();
            } else if (cellRow != row) {
                endRow();
            }
            table = in;
            row = cellRow;
            // An empty cell takes no place, so the cells after it move left, and a row of empty
            // cells prints nothing.
            if (!words.isEmpty()) cells.append(words);
            listed = false;
            continue;
        }
        endRow();
        table = nullptr;
        // `listed` stays as it was, so list items on either side of a skipped block are still
        // printed without a gap.
        if (trimBlanks(words).isEmpty()) continue; // a picture alone, a rule: the gap is enough
        const QTextBlockFormat format = block.blockFormat();
        const bool item = block.textList() != nullptr || format.nonBreakableLines();
        // Only an item straight after another item goes without a gap. A heading, two items and a
        // text print as heading, empty line, item, item, empty line, text.
        if (!(item && listed)) gap();
        listed = item;
        if (QTextList* list = block.textList()) {
            const QTextListFormat::Style style = list->format().style();
            // itemNumber counts from 0, so the first item prints as "1.". Lists of any other style
            // get the bullet.
            const QString marker = style == QTextListFormat::ListDecimal
                                       ? QString::number(list->itemNumber(block) + 1) + u'.'
                                       : QStringLiteral("•");
            words = marker + u' ' + words;
        }
        paragraphs.append(Paragraph{words, format.headingLevel() > 0});
    }
    endRow();
    return paragraphs;
}

// "2024-03-07" gives 2024年3月7日 星期四: Thursday is day 4, index 3. The date must be valid, since an
// invalid one has weekday 0 and would index before the array; printBook calls this only after
// inRange has accepted the date.
QString longDate(const QString& date)
{
    const QDate day = QDate::fromString(date, Qt::ISODate);
    static const char16_t* const weekdays[] = {u"一", u"二", u"三", u"四", u"五", u"六", u"日"};
    return QStringLiteral("%1年%2月%3日 星期%4")
        .arg(day.year())
        .arg(day.month())
        .arg(day.day())
        .arg(QString::fromUtf16(weekdays[day.dayOfWeek() - 1]));
}

// Pages of ruled paper, written one line at a time.
class BookWriter {
public:
    // The page size, margins and resolution of `pdf` must be set before this, because the page is
    // measured once, here. The painter opens the first page, so its paper is laid here and not by
    // newPage.
    explicit BookWriter(QPdfWriter& pdf) : m_pdf(pdf), m_painter(&pdf)
    {
        if (!m_painter.isActive()) throw std::runtime_error("cannot start the PDF");
        const QRect page = m_painter.viewport();
        // Dots per millimetre: 300 / 25.4 is about 11.8, which puts the left margin of 16 mm at
        // about 189 dots.
        const double mm = pdf.resolution() / 25.4;
        m_left = 16 * mm;
        m_right = page.width() - 14 * mm;
        m_top = 18 * mm;
        m_bottom = page.height() - 18 * mm;
        m_body = font(10.5, QFont::Normal);
        m_bold = font(10.5, QFont::DemiBold);
        m_title = font(14, QFont::DemiBold);
        m_small = font(8.5, QFont::Normal);
        // The one spacing shared by the rules and the body text. Fonts are measured against the
        // PDF, where 10.5 points are 43.75 dots, and not against the screen.
        m_line = QFontMetricsF(m_body, &pdf).height() * 1.75;
        m_y = m_top;
        paper();
    }

    void entry(const Piece& piece)
    {
        if (m_printed > 0) newPage();
        ++m_printed;
        m_painter.setFont(m_small);
        m_painter.setPen(printed(ColorRole::Muted));
        const QFontMetricsF small(m_small, &m_pdf);
        m_painter.drawText(QPointF(m_left, m_y + small.ascent()), piece.heading);
        m_y += small.height() * 1.6;
        if (!piece.title.isEmpty()) {
            paragraph(piece.title, m_title, ColorRole::Accent,
                      QFontMetricsF(m_title, &m_pdf).height() * 1.5, false);
            m_y += m_line * 0.2;
        }
        m_rulesFrom = m_y;
        rulesToEnd();
        for (const Paragraph& p : piece.paragraphs)
            paragraph(p.text, p.heading ? m_bold : m_body,
                      p.heading ? ColorRole::Accent : ColorRole::Ink, m_line, true);
    }

    // newPage numbers only the page it leaves, so the last page gets its number here. Call it
    // once, after the last piece.
    void finish() { footer(); }

private:
    QFont font(double points, QFont::Weight weight) const
    {
        QFont f;
        f.setFamilies(textFamilies());
        f.setPointSizeF(points);
        f.setWeight(weight);
        return f;
    }

    // Lays `text` out across the page's width, one line per rule.
    void paragraph(const QString& text, const QFont& font, ColorRole color, double line, bool ruled)
    {
        const QFontMetricsF metrics(font, &m_pdf);
        QTextLayout layout(text, font, &m_pdf);
        QTextOption option;
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        bool any = false;
        for (QTextLine l = layout.createLine(); l.isValid(); l = layout.createLine()) {
            l.setLineWidth(m_right - m_left);
            any = true;
        }
        layout.endLayout();
        if (!any) { // an empty paragraph is an empty ruled line
            advance(line, ruled);
            return;
        }
        for (int i = 0; i < layout.lineCount(); ++i) {
            const QTextLine l = layout.lineAt(i);
            if (m_y + line > m_bottom) newPage(ruled);
            m_painter.setPen(printed(color)); // a new page drew its rules
            // The text sits on the rule below it, clear of the rule above.
            const double baseline = m_y + line - metrics.descent() - line * 0.12;
            l.draw(&m_painter, QPointF(m_left, baseline - l.ascent()));
            m_y += line;
        }
    }

    void advance(double line, bool ruled)
    {
        if (m_y + line > m_bottom) newPage(ruled);
        m_y += line;
    }

    // Rules from m_rulesFrom to the foot of the page, one every line.
    void rulesToEnd()
    {
        m_painter.setPen(QPen(printed(ColorRole::Divider), m_pdf.resolution() / 150.0));
        for (double y = m_rulesFrom + m_line; y <= m_bottom + 0.5; y += m_line)
            m_painter.drawLine(QPointF(m_left, y), QPointF(m_right, y));
    }

    void paper() { m_painter.fillRect(m_painter.viewport(), printed(ColorRole::Paper)); }

    void footer()
    {
        m_painter.setFont(m_small);
        m_painter.setPen(printed(ColorRole::Muted));
        const QRect page = m_painter.viewport();
        m_painter.drawText(QRectF(0, m_bottom + (page.height() - m_bottom) / 3, page.width(),
                                  (page.height() - m_bottom) / 2),
                           Qt::AlignHCenter | Qt::AlignTop, QString::number(m_page));
    }

    // The footer belongs to the page being left, so it is drawn before the page turns and m_page
    // grows. `ruled` is set when body text runs over; the new page is then ruled from its top.
    void newPage(bool ruled = false)
    {
        footer();
        if (!m_pdf.newPage()) throw std::runtime_error("cannot add a page");
        ++m_page;
        paper();
        m_y = m_top;
        if (ruled) {
            m_rulesFrom = m_top;
            rulesToEnd();
        }
    }

    QPdfWriter& m_pdf;
    QPainter m_painter;
    QFont m_body, m_bold, m_title, m_small;
    // All in dots of the PDF. m_y is the top of the next line to be written.
    double m_left = 0, m_right = 0, m_top = 0, m_bottom = 0, m_line = 0, m_y = 0;
    double m_rulesFrom = 0;
    int m_page = 1;
    int m_printed = 0;
};

} // namespace

// Counts entries alone, by the same test as printBook, so it equals the total that `progress`
// hears. Summaries are not in the number.
int bookEntryCount(const QList<Entry>& entries, const BookRange& range)
{
    return int(std::count_if(entries.cbegin(), entries.cend(), [&](const Entry& e) {
        return !e.deleted && inRange(e.entryDate, range);
    }));
}

bool printBook(const QList<Entry>& entries, const QList<Summary>& summaries, const BookRange& range,
               const QString& path, const std::function<bool(int, int)>& progress)
{
    QList<Piece> pieces;
    int total = 0;
    for (const Entry& e : entries) {
        if (e.deleted || !inRange(e.entryDate, range)) continue;
        // Thrown before the file is started, so a refused book touches nothing on disk.
        if (e.textCut) throw std::logic_error("printing a cut text would lose words");
        pieces.append({e.entryDate, e.createdAt, longDate(e.entryDate), e.title,
                       entryParagraphs(e.text), true});
        ++total;
    }
    if (range.summaries)
        for (const Summary& s : summaries)
            if (inRange(s.endDate, range))
                pieces.append({s.endDate, s.generatedAt,
                               QStringLiteral("总结 · %1 至 %2").arg(s.startDate, s.endDate),
                               s.title.isEmpty() ? s.periodKey : s.title,
                               summaryParagraphs(s.content), false});
    // ISO dates sort as text in calendar order. On the same date the earlier stamp goes first, and
    // equal stamps keep the order they were added in, entries before summaries.
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.date != b.date ? a.date < b.date : a.stamp < b.stamp;
    });

    WholeFile file(path);
    file.start();
    {
        // Lives in a block of its own so that it is destroyed before file.finish() below.
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A5));
        // No margins here, so the paper colour reaches the edges of the sheet; BookWriter keeps
        // its own.
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(300);
        pdf.setTitle(QStringLiteral("Velloria 日记 %1 – %2")
                         .arg(range.from.toString(Qt::ISODate), range.to.toString(Qt::ISODate)));
        pdf.setCreator(QStringLiteral("Velloria"));
        try {
            BookWriter book(pdf);
            int done = 0;
            for (const Piece& piece : pieces) {
                book.entry(piece);
                file.raiseIfFailed(); // a full disk ends the book at once
                if (piece.entry) ++done;
                // Called after every piece, but only entries raise `done`: an entry, a summary and
                // an entry report (1, 2), (1, 2), (2, 2).
                if (progress && !progress(done, total)) {
                    file.cancelWriting();
                    return false;
                }
            }
            book.finish();
        } catch (const WriteError&) {
            throw;
        } catch (const std::runtime_error& e) {
            // A failed write may be what stopped the painter or the new page, so the file's own
            // error is raised first; the general message is used only when the file has none.
            file.raiseIfFailed();
            throw writeError(0, QString::fromUtf8(e.what()));
        }
    }
    file.finish();
    return true;
}

} // namespace velloria
