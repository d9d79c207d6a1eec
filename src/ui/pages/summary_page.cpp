/*
 * Fetches one period's summary from the store and shows it as styled, read-only Markdown whose
 * plain list markers are drawn by hand. The page keeps the state of its request in `_future`;
 * showBody() turns that state into a fresh body widget, and _load() and _regenerate() change the
 * state and call it again. The summary's text goes through SummaryDocument::setSummary(), which
 * restyles it and takes those markers away from Qt, and SummaryView then paints them through
 * drawMarkers(). Both requests are coroutines, so after waiting they check that the page still
 * exists before touching it.
 */
#include "ui/pages/summary_page.h"

#include "core/store/store.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/found_marks.h"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPaintEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSet>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTextList>
#include <QVBoxLayout>

namespace velloria {

namespace {

// The marker style a list had before the document took its drawing over.
constexpr int kMarkerStyle = QTextFormat::UserProperty + 1;

// The summary's text, with the list markers its document draws. Tab stops here so that the
// keys scroll it; a click does not, and the keyboard's stop shows as a ring around the text.
class SummaryView : public QTextEdit {
public:
    explicit SummaryView(QWidget* parent) : QTextEdit(parent) { setFocusPolicy(Qt::TabFocus); }

protected:
    // The base class paints the text first; the markers and the focus ring go over it.
    // drawMarkers() works in document coordinates, so the painter moves back by the scroll
    // position and the exposed rectangle moves forward by it: scrolled down by 100, the viewport's
    // strip from 0 to 50 is the document's 100 to 150. Both must use the same offset, or markers
    // would leave their text or be skipped.
    void paintEvent(QPaintEvent* event) override
    {
        QTextEdit::paintEvent(event);
        QPainter painter(viewport());
        if (auto* document = qobject_cast<SummaryDocument*>(this->document())) {
            const QPointF offset(horizontalScrollBar()->value(), verticalScrollBar()->value());
            painter.save();
            painter.translate(-offset);
            document->drawMarkers(painter, QRectF(event->rect()).translated(offset),
                                  palette().color(QPalette::Text));
            painter.restore();
        }
        if (hasFocus()) {
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(roleColor(ColorRole::Accent)), 2));
            painter.drawRoundedRect(QRectF(viewport()->rect()).adjusted(1, 1, -1, -1), 8, 8);
        }
    }
    // The ring runs round the whole viewport, so gaining or losing focus repaints all of it.
    void focusInEvent(QFocusEvent* event) override
    {
        QTextEdit::focusInEvent(event);
        viewport()->update();
    }
    void focusOutEvent(QFocusEvent* event) override
    {
        QTextEdit::focusOutEvent(event);
        viewport()->update();
    }
};

// An unknown period type gets the general title rather than an error.
QString titleOf(const QString& periodType)
{
    if (periodType == QLatin1String("week")) return QStringLiteral("周总结");
    if (periodType == QLatin1String("month")) return QStringLiteral("月总结");
    if (periodType == QLatin1String("year")) return QStringLiteral("年总结");
    return QStringLiteral("总结");
}

QLabel* text(const QString& content, int pixelSize, ColorRole color, QWidget* parent)
{
    auto* label = new QLabel(content, parent);
    QFont f = paperTheme().font(TextStyle::BodyMedium);
    f.setPixelSize(pixelSize);
    label->setFont(f);
    sheet::setText(label, color);
    return label;
}

} // namespace

SummaryDocument::SummaryDocument(QObject* parent) : MarkdownDocument(parent)
{
    setDocumentMargin(kMargin);
    QFont body = paperTheme().font(TextStyle::BodyLarge);
    body.setPixelSize(kBodySize);
    setDefaultFont(body);
    setIndentWidth(2 * kBodySize); // a list's text two ems in, its markers hanging before it
    // The headings' colour is stored in the text's own formats, so a change of scheme has to write
    // it again. The markers need no such step: they get their colour at each painting.
    followScheme(this, [this] { inkHeadings(); });
}

// Merges the colour alone, so the family, size and weight that setSummary() gave the headings
// stay. It can run any number of times, on an empty document too.
void SummaryDocument::inkHeadings()
{
    QTextCharFormat accent;
    accent.setForeground(QColor(roleColor(ColorRole::Accent)));
    for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
        if (block.blockFormat().headingLevel() != 2) continue;
        QTextCursor cursor(block);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.mergeCharFormat(accent);
    }
}

// The order matters: the import creates the blocks with their heading levels, the first pass sets
// spacing and heading fonts, the accent follows because replacing a heading's format drops its
// colour, and the lists come last. Headings of levels other than 2 keep the importer's look.
void SummaryDocument::setSummary(const QString& markdown)
{
    setInertMarkdown(markdown);
    for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
        QTextCursor cursor(block);
        const int level = block.blockFormat().headingLevel();
        if (level == 0) {
            // 1.8 times the font size: a proportional height would multiply the CJK face's own
            // line spacing (about 1.45 of its size) instead. List items keep the same spacing.
            QTextBlockFormat paragraph;
            paragraph.setLineHeight(kBodySize * 1.8, QTextBlockFormat::FixedHeight);
            if (block.textList()) {
                paragraph.setTopMargin(0);
                paragraph.setBottomMargin(0);
            } else {
                paragraph.setBottomMargin(kBodySize * 0.75); // a paragraph's breath
            }
            // Merged, so that a check-box marker set by the import survives; the pass over the
            // lists below still has to read it.
            cursor.mergeBlockFormat(paragraph);
            continue;
        }
        if (level != 2) continue;
        // Replaced, not merged: the importer's own heading size would otherwise win. Its
        // colour comes after, as at a change of scheme.
        QTextCharFormat heading;
        heading.setFontFamilies(paperTheme().font(TextStyle::TitleLarge).families());
        heading.setProperty(QTextFormat::FontPixelSize, 18);
        heading.setFontWeight(QFont::Bold);
        cursor.movePosition(QTextCursor::StartOfBlock);
        cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
        cursor.setCharFormat(heading);
    }
    inkHeadings();
    // Qt puts a list's marker a space's width from the text, which in a CJK face is a hair, and
    // centres a bullet on the font's box, above the ideographs' middle: the document draws
    // the markers Markdown makes itself (see drawMarkers). Task lists keep Qt's check boxes.
    QSet<QTextList*> lists;
    // The blocks of one list all name the same QTextList, so the set holds it once. A nested list
    // is a list of its own.
    for (QTextBlock block = begin(); block.isValid(); block = block.next())
        if (block.textList()) lists.insert(block.textList());
    for (QTextList* list : lists) {
        QTextListFormat format = list->format();
        switch (format.style()) {
        case QTextListFormat::ListDisc:
        case QTextListFormat::ListCircle:
        case QTextListFormat::ListSquare:
        case QTextListFormat::ListDecimal:
            break;
        default:
            continue;
        }
        // A single item with a check box leaves the whole list to Qt, its plain items included.
        bool tasks = false;
        for (int i = 0; i < list->count(); ++i)
            tasks = tasks ||
                    list->item(i).blockFormat().marker() != QTextBlockFormat::MarkerType::NoMarker;
        if (tasks) continue;
        // Saved before the style is cleared in the next step. The undefined style stops Qt from
        // drawing a marker, and this property tells drawMarkers() that the list is its to mark and
        // with which shape.
        format.setProperty(kMarkerStyle, int(format.style()));
        format.setStyle(QTextListFormat::ListStyleUndefined);
        list->setFormat(format);
    }
}

// Walks the blocks and marks those whose list carries kMarkerStyle, placing each marker from the
// first line of its item. It changes nothing in the document, and the painter gets its state back
// at the end.
void SummaryDocument::drawMarkers(QPainter& painter, const QRectF& exposed, const QColor& ink) const
{
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    QAbstractTextDocumentLayout* layout = documentLayout();
    for (QTextBlock block = begin(); block.isValid(); block = block.next()) {
        QTextList* list = block.textList();
        if (!list || !list->format().hasProperty(kMarkerStyle)) continue;
        const QRectF box = layout->blockBoundingRect(block);
        // Items outside the exposed area are passed over, and so is a block without a laid-out
        // line, for which lineAt(0) would have nothing to return.
        if (!box.intersects(exposed) || !block.layout() || block.layout()->lineCount() == 0)
            continue;
        const QTextLine line = block.layout()->lineAt(0);
        const QPointF origin = block.layout()->position();
        // A line's position is relative to its block's layout, hence the added origin.
        const qreal textLeft = origin.x() + line.x();
        const qreal baseline = origin.y() + line.y() + line.ascent();
        // The marker takes the font and colour of the item's first piece of text, so an item that
        // opens in bold has a bold number. An empty item has no fragment to ask and falls back on
        // the block's format.
        const QTextCharFormat chars =
            block.begin().atEnd() ? block.charFormat() : block.begin().fragment().charFormat();
        const QFont font = chars.font();
        const QColor color =
            chars.hasProperty(QTextFormat::ForegroundBrush) ? chars.foreground().color() : ink;
        const QFontMetricsF metrics(font);
        // pixelSize() is -1 for a font sized in points; the font's height then stands in for the
        // em.
        const qreal em = font.pixelSize() > 0 ? font.pixelSize() : metrics.height();
        const auto style = QTextListFormat::Style(list->format().intProperty(kMarkerStyle));
        if (style == QTextListFormat::ListDecimal) {
            const QTextListFormat format = list->format();
            // itemNumber() counts from zero, so the first item becomes "1." when the format names
            // no suffix.
            const QString number =
                format.numberPrefix() + QString::number(list->itemNumber(block) + 1) +
                (format.numberSuffix().isNull() ? QStringLiteral(".") : format.numberSuffix());
            painter.setFont(font);
            painter.setPen(color);
            // Subtracting the number's width aligns the numbers at their right: "9." and "10."
            // both end 0.4 em before the text, which is 6.4 px at 16 px.
            painter.drawText(
                QPointF(textLeft - em * 0.4 - metrics.horizontalAdvance(number), baseline), number);
            continue;
        }
        // The ideographs' middle, not the font box's.
        const qreal middle =
            baseline + metrics.tightBoundingRect(QStringLiteral("中")).center().y();
        // At 16 px the bullet is 5.76, rounded to 6 px wide, and spans from 14 to 8 px before the
        // text. Whole pixels keep bullets equal in size.
        const qreal size = std::round(em * 0.36);
        const QRectF mark(textLeft - em * 0.5 - size, middle - size / 2, size, size);
        switch (style) {
        case QTextListFormat::ListCircle:
            painter.setPen(QPen(color, 1));
            painter.setBrush(Qt::NoBrush);
            // Drawn half a pixel inside, so the 1 px outline stays within the mark's box.
            painter.drawEllipse(mark.adjusted(0.5, 0.5, -0.5, -0.5));
            break;
        case QTextListFormat::ListSquare:
            painter.fillRect(mark.adjusted(0.5, 0.5, -0.5, -0.5), color);
            break;
        // setSummary() records four styles and the other three are handled above, so this is the
        // disc.
        default:
            painter.setPen(Qt::NoPen);
            painter.setBrush(color);
            painter.drawEllipse(mark);
            break;
        }
    }
    painter.restore();
}

// showBody() comes before _load() so that the spinner stands while the request is under way. The
// title bar is added first and stays; only the body beneath it is ever replaced.
SummaryPage::SummaryPage(DiaryStore& store, QString periodType, QString periodKey, bool embedded,
                         QWidget* parent)
    : DiaryPage(store, embedded, parent), m_periodType(std::move(periodType)),
      m_periodKey(std::move(periodKey))
{
    setAutoFillBackground(true);
    m_layout = new QVBoxLayout(this);
    m_layout->setContentsMargins(0, 0, 0, 0);
    m_layout->setSpacing(0);
    addTitleBar(m_layout, titleOf(m_periodType));
    showBody();
    _load();
    remember();
}

// The period's type and key are enough to open the page again, since a new page fetches its own
// summary.
OpenPage SummaryPage::openPage() const
{
    OpenPage page;
    page.kind = OpenPage::Kind::Summary;
    page.periodType = m_periodType;
    page.periodKey = m_periodKey;
    return page;
}

// Sets again the limit that summaryView() gave the column when it was built. Without a summary on
// show there is no column and nothing to do.
void SummaryPage::placed()
{
    // The column's width limit is the book's alone.
    if (m_column) m_column->setMaximumWidth(embedded() ? 760 : QWIDGETSIZE_MAX);
}

// A failure is also a finished request: `done` is set either way, and the kept exception lets
// showBody() choose its message later. The check of `self` follows the catch, so it covers both
// outcomes; no member may be used before it once the wait is over.
QCoro::Task<> SummaryPage::_load()
{
    QPointer self(this);
    Request done{.done = true, .summary = std::nullopt, .failure = nullptr};
    try {
        done.summary = co_await m_store.loadSummary(m_periodType, m_periodKey);
    } catch (...) {
        done.failure = std::current_exception();
    }
    if (!self) co_return;
    _future = std::move(done);
    showBody();
}

// The first showBody() rebuilds the page with the button disabled, which keeps a second request
// from starting. `_future` changes only on success, so after a failure the second showBody()
// brings back the old summary with the button enabled, and the message follows.
QCoro::Task<> SummaryPage::_regenerate()
{
    QPointer self(this);
    _regenerating = true;
    showBody();
    std::optional<Summary> fresh;
    try {
        fresh = co_await m_store.regenerateSummary(m_periodType, m_periodKey);
    } catch (const std::exception&) {
        // Said below; the old summary stays.
    }
    if (!self) co_return;
    _regenerating = false;
    if (fresh) _future = {.done = true, .summary = fresh, .failure = {}};
    showBody();
    if (!fresh) showBottomMessage(this, kRegenerateFailed);
}

// Builds the body for the present state: the spinner until the request is done, a message if it
// brought no summary, otherwise the summary. It may be called at any time after m_layout exists.
void SummaryPage::showBody()
{
    QWidget* body = nullptr;
    if (!_future.done) {
        body = new QWidget(this);
        auto* column = new QVBoxLayout(body);
        column->addStretch(1);
        auto* spinner = new Spinner(32, 2.5, body);
        column->addWidget(spinner, 0, Qt::AlignHCenter);
        column->addSpacing(12);
        column->addWidget(text(kWriting, 14, ColorRole::Muted, body), 0, Qt::AlignHCenter);
        column->addStretch(1);
    } else if (!_future.summary) {
        bool nothing = false;
        try {
            // Thrown again just to learn its type: status 404 means that the period has nothing to
            // sum up, and any other failure is reported as a failed load.
            std::rethrow_exception(_future.failure);
        } catch (const ApiError& e) {
            nothing = e.status == 404;
        } catch (...) {
        }
        auto* label = text(nothing ? kNothingToSum : kLoadFailed, 14, ColorRole::Muted, this);
        label->setAlignment(Qt::AlignCenter);
        label->setWordWrap(true);
        body = label;
    } else {
        body = summaryView(*_future.summary);
    }
    if (m_body) {
        m_layout->replaceWidget(m_body, body);
        m_body->hide();
        // Deleted later, not at once: the call may come from a click on the regenerate button,
        // which lives in this very body and is still sending its signal.
        m_body->deleteLater();
    } else {
        m_layout->addWidget(body, 1);
    }
    m_body = body;
    body->show();
    if (_future.summary) contentReady();
    // The marks belong to the view, and this one is new, so the remembered words are marked again.
    if (auto* view = body->findChild<SummaryView*>(); view && !m_found.isEmpty())
        markFound(view, m_found);
}

// Before the summary has arrived there is no view to mark; the words are then kept until
// showBody() builds one.
void SummaryPage::showFound(const QStringList& terms)
{
    m_found = terms;
    if (auto* view = m_body ? m_body->findChild<SummaryView*>() : nullptr) markFound(view, m_found);
}

QWidget* SummaryPage::summaryView(const Summary& summary)
{
    auto* outer = new QWidget(this);
    auto* centre = new QHBoxLayout(outer);
    centre->setContentsMargins(24, 12, 24, 20);
    auto* content = new QWidget(outer);
    if (embedded()) content->setMaximumWidth(760);
    m_column = content;
    // The column takes the width it is given, up to its limit; beyond it, the sides share the
    // rest, so it stays centred.
    centre->addStretch(1);
    // With 1000 px in the book, the margins leave 952; the column stops at 760 and each side gets
    // 96.
    centre->addWidget(content, 1000);
    centre->addStretch(1);

    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* title = new QLabel(summary.title, content);
    QFont titleFont = paperTheme().font(TextStyle::HeadlineSmall);
    titleFont.setPixelSize(24);
    titleFont.setWeight(QFont::Bold);
    title->setFont(titleFont);
    title->setWordWrap(true);
    // The title and its dates on the body's left edge, inside the text's own margin.
    title->setContentsMargins(SummaryDocument::kMargin, 0, SummaryDocument::kMargin, 0);
    column->addWidget(title);
    column->addSpacing(4);
    QLabel* dates = text(summary.startDate + QStringLiteral(" ~ ") + summary.endDate, 13,
                         ColorRole::Muted, content);
    dates->setContentsMargins(SummaryDocument::kMargin, 0, SummaryDocument::kMargin, 0);
    column->addWidget(dates);
    if (summary.stale) {
        column->addSpacing(10);
        auto* row = new QHBoxLayout;
        row->addWidget(
            text(QStringLiteral("内容已更新，总结可能过时"), 13, ColorRole::AccentText, content));
        row->addStretch(1);
        auto* again =
            new Button(_regenerating ? QStringLiteral("生成中…") : QStringLiteral("重新生成"),
                       ButtonKind::Text, content);
        again->setEnabled(!_regenerating);
        connect(again, &QPushButton::clicked, this, [this] { _regenerate(); });
        row->addWidget(again);
        column->addLayout(row);
    }
    auto* divider = new QFrame(content);
    divider->setFrameShape(QFrame::HLine);
    divider->setFixedHeight(24);
    column->addWidget(divider);

    auto* view = new SummaryView(content);
    // The view is the document's parent, so both go when the body is replaced.
    auto* document = new SummaryDocument(view);
    document->setSummary(summary.content);
    view->setDocument(document);
    view->setReadOnly(true);
    // Must follow setReadOnly(), which sets interaction flags of its own and would allow selecting
    // again.
    view->setTextInteractionFlags(Qt::NoTextInteraction); // not selectable, links inert
    view->setFrameShape(QFrame::NoFrame);
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setAccessibleName(summary.title);
    view->viewport()->setAutoFillBackground(false);
    sheet::set(view, [] { return QStringLiteral("QTextEdit { background: transparent; }"); });
    column->addWidget(view, 1);
    return outer;
}

void SummaryPage::_exit()
{
    leave();
}

} // namespace velloria
