#include "ui/pages/entry_page.h"

#include "core/store.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/paper_page.h"

#include <QAbstractTextDocumentLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QShortcut>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace velloria {

namespace {

constexpr char16_t kChevronLeft = 0xE5CB;
constexpr char16_t kWasteBin = icon::deleteIcon; // drawn in the outlined style
constexpr char16_t kWand = 0xE663;               // auto_fix_high
// A baseline sits this far above its rule.
constexpr int kAboveRule = 4;

int positiveMod(int a, int m)
{
    return ((a % m) + m) % m;
}

} // namespace

RuledTextEdit::RuledTextEdit(QWidget* parent) : QTextEdit(parent)
{
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setTabChangesFocus(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    document()->setDocumentMargin(0);
    QFont f = paperTheme().font(TextStyle::BodyLarge);
    f.setPixelSize(18);
    setFont(f);
    document()->setDefaultFont(f);
    QPalette p = palette();
    p.setColor(QPalette::Text, QColor(PaperTheme::kInk));
    p.setColor(QPalette::PlaceholderText, QColor(PaperTheme::kMuted));
    p.setColor(QPalette::Base, Qt::transparent);
    setPalette(p);
    viewport()->setAutoFillBackground(false);
    setStyleSheet(
        QStringLiteral(
            "QTextEdit { background: transparent; border: none; }"
            "QScrollBar:vertical { width: 6px; background: transparent; margin: 0; }"
            "QScrollBar::handle:vertical { background: %1; border-radius: 3px; min-height: 30px; }"
            "QScrollBar::add-line:vertical, QScrollBar::sub-line:vertical { height: 0; }"
            "QScrollBar::add-page:vertical, QScrollBar::sub-page:vertical { background: none; }")
            .arg(QColor(PaperTheme::kDivider).name()));
    // Whole lines only, so the text never stops between two rules.
    verticalScrollBar()->setSingleStep(kLineHeight);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const int snapped = (value + kLineHeight / 2) / kLineHeight * kLineHeight;
        if (snapped != value)
            verticalScrollBar()->setValue(std::min(snapped, verticalScrollBar()->maximum()));
    });
    // Only the blocks a change touched can lack the spacing: a keystroke costs the same in a
    // long entry as in a short one.
    connect(document(), &QTextDocument::contentsChange, this,
            [this](int from, int, int added) { spaceLines(from, from + added); });
    applyLineHeight();
}

void RuledTextEdit::setText(const QString& text)
{
    setPlainText(text);
    applyLineHeight();
    QTextCursor start(document());
    setTextCursor(start);
    m_caret = false;
}

void RuledTextEdit::focusInEvent(QFocusEvent* event)
{
    QTextEdit::focusInEvent(event);
    m_caret = true;
}

void RuledTextEdit::resizeEvent(QResizeEvent* event)
{
    QTextEdit::resizeEvent(event);
    applyLineHeight();
}

void RuledTextEdit::spaceLines(int from, int to)
{
    QTextBlock block = document()->findBlock(from);
    const QTextBlock last = document()->findBlock(to);
    QTextBlockFormat line;
    line.setLineHeight(kLineHeight, QTextBlockFormat::FixedHeight);
    const QSignalBlocker quiet(document());
    for (; block.isValid(); block = block.next()) {
        const QTextBlockFormat f = block.blockFormat();
        if (f.lineHeightType() != QTextBlockFormat::FixedHeight || f.lineHeight() != kLineHeight)
            QTextCursor(block).mergeBlockFormat(line);
        if (block == last) break;
    }
}

void RuledTextEdit::applyLineHeight()
{
    // Every block, typed, pasted or dictated, on the rules' spacing; the document's height then
    // comes to whole lines plus what makes the last scroll position a whole line too.
    QTextCursor all(document());
    all.select(QTextCursor::Document);
    bool uniform = true;
    for (QTextBlock b = document()->begin(); b.isValid() && uniform; b = b.next())
        uniform = b.blockFormat().lineHeightType() == QTextBlockFormat::FixedHeight &&
                  b.blockFormat().lineHeight() == kLineHeight;
    if (!uniform) {
        QTextBlockFormat line;
        line.setLineHeight(kLineHeight, QTextBlockFormat::FixedHeight);
        const QSignalBlocker quiet(document());
        all.mergeBlockFormat(line);
    }
    QTextFrameFormat frame = document()->rootFrame()->frameFormat();
    const int pad = positiveMod(viewport()->height(), kLineHeight);
    if (frame.bottomMargin() != pad) {
        frame.setBottomMargin(pad);
        const QSignalBlocker quiet(document());
        document()->rootFrame()->setFrameFormat(frame);
    }
}

double RuledTextEdit::firstBaseline() const
{
    const QTextBlock first = document()->firstBlock();
    const QTextLayout* layout = first.layout();
    document()->documentLayout()->blockBoundingRect(first); // lays it out
    if (layout && layout->lineCount() > 0) {
        const QTextLine line = layout->lineAt(0);
        return layout->position().y() + line.y() + line.ascent();
    }
    return QFontMetricsF(font()).ascent();
}

EntryPage::EntryPage(DiaryStore& store, Entry entry, bool isNew, bool embedded,
                     std::function<void()> onClose, VoiceButton::RecorderFactory makeRecorder,
                     QWidget* parent)
    : QWidget(parent), m_store(store), m_entry(std::move(entry)), m_isNew(isNew),
      m_embedded(embedded), m_onClose(std::move(onClose))
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    m_paper = new PaperPage(column, RuledTextEdit::kLineHeight, embedded ? 40 : 18, this);
    root->addWidget(m_paper);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);

    // Header: back, the date, and the delete button's slot.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 6, 8, 4);
    auto* back = new IconButton(kChevronLeft, QStringLiteral("返回"), column);
    connect(back, &QToolButton::clicked, this, [this] { _exit(); });
    header->addWidget(back);
    auto* date = new QLabel(formatDate(m_entry.entryDate), column);
    QFont dateFont = paperTheme().font(TextStyle::BodyLarge);
    dateFont.setPixelSize(15);
    date->setFont(dateFont);
    date->setStyleSheet(QStringLiteral("color: %1;").arg(QColor(PaperTheme::kMuted).name()));
    date->setAlignment(Qt::AlignCenter);
    header->addWidget(date, 1);
    auto* slot = new QWidget(column);
    slot->setFixedWidth(40);
    auto* slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    QWidget* remove = nullptr;
    if (!m_isNew) {
        auto* bin =
            new IconButton(kWasteBin, QStringLiteral("删除"), slot, 20, IconStyle::Outlined);
        bin->setGlyphColor(PaperTheme::kMuted);
        connect(bin, &QToolButton::clicked, this, [this] { _delete(); });
        slotLayout->addWidget(bin);
        remove = bin;
    }
    header->addWidget(slot);
    rows->addLayout(header);

    // The text, moved down by the shim so that its lines sit on the rules.
    m_shim = new QWidget(column);
    m_shim->setFixedHeight(0);
    rows->addWidget(m_shim);
    m_text = new RuledTextEdit(column);
    m_text->setText(m_entry.text);
    m_text->setPlaceholderText(kHint);
    m_text->setAccessibleName(QStringLiteral("日记正文"));
    auto* textRow = new QHBoxLayout;
    const int side = embedded ? 16 : 24;
    textRow->setContentsMargins(side, 0, side, 0);
    if (embedded) {
        m_text->setMaximumWidth(720);
        textRow->addStretch(1);
        textRow->addWidget(m_text, 1000);
        textRow->addStretch(1);
    } else {
        textRow->addWidget(m_text);
    }
    rows->addLayout(textRow, 1);

    // Bottom bar: dictation, re-polish, save.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 6, 16, 12);
    bar->setSpacing(0);
    auto* voice = new VoiceButton([&store](QString path) { return store.transcribe(path); },
                                  std::move(makeRecorder), column);
    connect(voice, &VoiceButton::textReady, this, [this](const QString& t) { _insertText(t); });
    bar->addWidget(voice);
    bar->addSpacing(8);
    QWidget* repolish = nullptr;
    if (!m_isNew) {
        auto* again = new Button(QStringLiteral("重新整理"), ButtonKind::Text, column);
        again->setIcon(glyphIcon(kWand, PaperTheme::kAccent, 16));
        connect(again, &QPushButton::clicked, this, [this] { _repolish(); });
        bar->addWidget(again);
        repolish = again;
    }
    bar->addStretch(1);
    auto* save = new Button(QStringLiteral("保存"), ButtonKind::Filled, column);
    connect(save, &QPushButton::clicked, this, [this] { _save(); });
    bar->addWidget(save);
    rows->addLayout(bar);

    // Ctrl+S (Cmd+S on macOS) saves. Esc does nothing here: leaving drops unsaved typing.
    auto* saveKey = new QShortcut(QKeySequence::Save, this);
    saveKey->setContext(Qt::WidgetWithChildrenShortcut);
    connect(saveKey, &QShortcut::activated, this, [this] { _save(); });

    // Reading order.
    QList<QWidget*> order{back};
    if (remove) order << remove;
    order << m_text << voice;
    if (repolish) order << repolish;
    order << save;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void EntryPage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    QTimer::singleShot(0, this, &EntryPage::alignToRules);
}

void EntryPage::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    QTimer::singleShot(0, this, &EntryPage::alignToRules);
}

void EntryPage::alignToRules()
{
    if (QLayout* l = m_paper->child()->layout()) l->activate();
    const int top = m_text->viewport()->mapTo(m_paper, QPoint(0, 0)).y();
    const double baseline = top + m_text->firstBaseline();
    const int target = RuledTextEdit::kLineHeight - kAboveRule;
    const int move = positiveMod(target - int(std::lround(baseline)), RuledTextEdit::kLineHeight);
    if (move == 0) return;
    m_shim->setFixedHeight(positiveMod(m_shim->height() + move, RuledTextEdit::kLineHeight));
    if (QLayout* l = m_paper->child()->layout()) l->activate();
}

QCoro::Task<> EntryPage::_save()
{
    QPointer self(this);
    const QString text = m_text->toPlainText().trimmed();
    if (text.isEmpty() && m_isNew) {
        _exit(); // nothing was written: nothing is stored
        co_return;
    }
    bool saved = true;
    try {
        co_await m_store.saveEntry(m_entry, m_isNew, text);
    } catch (const std::exception&) {
        saved = false;
    }
    if (!self) co_return;
    if (!saved) {
        showBottomMessage(this, kSaveFailed); // the page stays open with its text
        co_return;
    }
    _exit();
}

void EntryPage::_exit()
{
    leavePage(this, m_embedded, m_onClose);
}

QCoro::Task<> EntryPage::_repolish()
{
    QPointer self(this);
    try {
        co_await m_store.repolish(m_entry.id);
    } catch (const std::exception&) {
        // The store records a failed polish itself; the field shows the stored text below.
    }
    if (!self) co_return;
    QString text = m_entry.text;
    for (const Entry& e : m_store.entries())
        if (e.id == m_entry.id) {
            text = e.text;
            break;
        }
    m_text->setText(text); // unsaved typing is replaced
}

void EntryPage::_insertText(const QString& text)
{
    QTextCursor cursor = m_text->textCursor();
    // The base of the selection: where the user put the caret, or began selecting. A field
    // that was never clicked takes dictation at its end.
    const int at = m_text->hasCaret() ? cursor.anchor() : int(m_text->toPlainText().size());
    QTextCursor insert(m_text->document());
    insert.setPosition(at);
    insert.insertText(text);
    QTextCursor after(m_text->document());
    after.setPosition(at + int(text.size()));
    m_text->setTextCursor(after);
    m_text->setHasCaret();
}

QCoro::Task<> EntryPage::_delete()
{
    QPointer self(this);
    const bool yes =
        co_await confirm(this, QStringLiteral("删除这篇日记？"), QStringLiteral("删除后不可恢复。"),
                         QStringLiteral("删除"), ButtonKind::Filled);
    if (!self || !yes) co_return;
    bool deleted = true;
    try {
        co_await m_store.deleteEntry(m_entry.id);
    } catch (const std::exception&) {
        deleted = false;
    }
    if (!self) co_return;
    if (!deleted) {
        showBottomMessage(this, kDeleteFailed);
        co_return;
    }
    _exit();
}

} // namespace velloria
