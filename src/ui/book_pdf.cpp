#include "ui/book_pdf.h"

#include "core/text.h"
#include "ui/theme.h"

#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QSaveFile>
#include <QTextLayout>

#include <algorithm>
#include <stdexcept>

namespace velloria {

namespace {

bool inRange(const QString& date, const BookRange& range)
{
    const QDate day = QDate::fromString(date, Qt::ISODate);
    return day.isValid() && day >= range.from && day <= range.to;
}

// One thing the book prints: an entry or a summary, placed by date.
struct Piece {
    QString date;
    QString stamp;
    QString heading; // the date line
    QString title;
    QString text;
    bool entry = true;
};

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
    explicit BookWriter(QPdfWriter& pdf) : m_pdf(pdf), m_painter(&pdf)
    {
        if (!m_painter.isActive()) throw std::runtime_error("cannot start the PDF");
        const QRect page = m_painter.viewport();
        const double mm = pdf.resolution() / 25.4;
        m_left = 16 * mm;
        m_right = page.width() - 14 * mm;
        m_top = 18 * mm;
        m_bottom = page.height() - 18 * mm;
        m_body = font(10.5, QFont::Normal);
        m_title = font(14, QFont::DemiBold);
        m_small = font(8.5, QFont::Normal);
        m_line = QFontMetricsF(m_body, &pdf).height() * 1.75;
        m_y = m_top;
        paper();
    }

    void entry(const Piece& piece)
    {
        if (m_printed > 0) newPage();
        ++m_printed;
        m_painter.setFont(m_small);
        m_painter.setPen(QColor(roleColor(ColorRole::Muted)));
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
        const QStringList paragraphs = piece.text.split(u'\n');
        for (const QString& p : paragraphs)
            paragraph(p, m_body, ColorRole::Ink, m_line, true);
    }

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
            m_painter.setPen(QColor(roleColor(color))); // a new page drew its rules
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
        m_painter.setPen(QPen(QColor(roleColor(ColorRole::Divider)), m_pdf.resolution() / 150.0));
        for (double y = m_rulesFrom + m_line; y <= m_bottom + 0.5; y += m_line)
            m_painter.drawLine(QPointF(m_left, y), QPointF(m_right, y));
    }

    void paper() { m_painter.fillRect(m_painter.viewport(), QColor(roleColor(ColorRole::Paper))); }

    void footer()
    {
        m_painter.setFont(m_small);
        m_painter.setPen(QColor(roleColor(ColorRole::Muted)));
        const QRect page = m_painter.viewport();
        m_painter.drawText(QRectF(0, m_bottom + (page.height() - m_bottom) / 3, page.width(),
                                  (page.height() - m_bottom) / 2),
                           Qt::AlignHCenter | Qt::AlignTop, QString::number(m_page));
    }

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
    QFont m_body, m_title, m_small;
    double m_left = 0, m_right = 0, m_top = 0, m_bottom = 0, m_line = 0, m_y = 0;
    double m_rulesFrom = 0;
    int m_page = 1;
    int m_printed = 0;
};

} // namespace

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
        if (e.textCut) throw std::logic_error("printing a cut text would lose words");
        pieces.append({e.entryDate, e.createdAt, longDate(e.entryDate), e.title,
                       markdownWords(e.text), true});
        ++total;
    }
    if (range.summaries)
        for (const Summary& s : summaries)
            if (inRange(s.endDate, range))
                pieces.append({s.endDate, s.generatedAt,
                               QStringLiteral("总结 · %1 至 %2").arg(s.startDate, s.endDate),
                               s.title.isEmpty() ? s.periodKey : s.title, markdownWords(s.content),
                               false});
    std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
        return a.date != b.date ? a.date < b.date : a.stamp < b.stamp;
    });

    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        throw std::runtime_error("cannot write " + path.toStdString());
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    {
        QPdfWriter pdf(&file);
        pdf.setPageSize(QPageSize(QPageSize::A5));
        pdf.setPageMargins(QMarginsF(0, 0, 0, 0));
        pdf.setResolution(300);
        pdf.setTitle(QStringLiteral("Velloria 日记 %1 – %2")
                         .arg(range.from.toString(Qt::ISODate), range.to.toString(Qt::ISODate)));
        pdf.setCreator(QStringLiteral("Velloria"));
        BookWriter book(pdf);
        int done = 0;
        for (const Piece& piece : pieces) {
            book.entry(piece);
            if (piece.entry) ++done;
            if (progress && !progress(done, total)) {
                file.cancelWriting();
                return false;
            }
        }
        book.finish();
    }
    if (!file.commit()) throw std::runtime_error("cannot write " + path.toStdString());
    return true;
}

} // namespace velloria
