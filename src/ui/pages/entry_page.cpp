#include "ui/pages/entry_page.h"

#include "core/store/store.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/found_marks.h"
#include "ui/widgets/paper_page.h"

#include <QAbstractTextDocumentLayout>
#include <QFrame>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPointer>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextFrame>
#include <QTextLayout>
#include <QTimer>
#include <QVBoxLayout>

namespace velloria {

namespace {

constexpr char16_t kWasteBin = icon::deleteIcon; // drawn in the outlined style
constexpr char16_t kWand = 0xE663;               // auto_fix_high
// A baseline sits this far above its rule: the ideographs reach about 2 px below their
// baseline, and their feet stand clear of the rule.
constexpr int kAboveRule = 6;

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
    followScheme(this, [this] {
        QPalette p = palette();
        p.setColor(QPalette::Text, QColor(roleColor(ColorRole::Ink)));
        p.setColor(QPalette::PlaceholderText, QColor(roleColor(ColorRole::Muted)));
        p.setColor(QPalette::Base, Qt::transparent);
        setPalette(p);
    });
    viewport()->setAutoFillBackground(false);
    sheet::set(this, [] {
        return QStringLiteral("QTextEdit { background: transparent; border: none; }") +
               sheet::slimScrollBar(6, 0, 30);
    });
    // Whole lines only, so the text never stops between two rules.
    verticalScrollBar()->setSingleStep(kLineHeight);
    connect(verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int value) {
        const int down = value / kLineHeight * kLineHeight;
        if (down == value) return;
        const int up = down + kLineHeight;
        int snapped = value - down < kLineHeight / 2 ? down : up;
        // While typing, the caret's line stays whole: the snap goes the way that keeps it in.
        if (hasFocus()) {
            const QRect caret = cursorRect();
            const auto whole = [&](int at) {
                const int top = caret.top() + value - at;
                return top >= 0 && top + caret.height() <= viewport()->height();
            };
            if (!whole(snapped) && whole(snapped == down ? up : down))
                snapped = snapped == down ? up : down;
        }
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

void RuledTextEdit::keyPressEvent(QKeyEvent* event)
{
    // Qt answers Return on an empty line whose block carries a format (every line here carries
    // the rules' spacing) by resetting that format instead of breaking the line: blank lines
    // typed between paragraphs would never arrive. A line break is a line break.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    const auto mods = event->modifiers() & ~Qt::KeypadModifier;
    if (enter && mods == Qt::NoModifier && !isReadOnly()) {
        QTextCursor cursor = textCursor();
        cursor.insertBlock();
        setTextCursor(cursor);
        ensureCursorVisible();
        event->accept();
        return;
    }
    QTextEdit::keyPressEvent(event);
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

namespace {

// `entry` with its whole text: a list holds only the head of a long one. Unchanged when the
// diary cannot be read now.
Entry wholeEntry(const DiaryStore& store, Entry entry)
{
    if (!entry.textCut) return entry;
    try {
        if (std::optional<Entry> whole = store.entryById(entry.id)) return *whole;
    } catch (const std::exception&) {
    }
    return entry;
}

} // namespace

EntryPage::EntryPage(DiaryStore& store, Entry entry, bool isNew, bool embedded,
                     VoiceButton::RecorderFactory makeRecorder, QWidget* parent, DraftUse draftUse)
    : DiaryPage(store, embedded, parent), m_entry(wholeEntry(store, std::move(entry))),
      m_isNew(isNew), m_unsaved(isNew || !store.entryById(m_entry.id)), m_base(m_entry.text),
      m_lastKept(m_entry.text)
{
    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(0, 0, 0, 0);
    auto* column = new QWidget;
    m_paper = new PaperPage(column, RuledTextEdit::kLineHeight, embedded ? 40 : 18, this);
    root->addWidget(m_paper);
    auto* rows = new QVBoxLayout(column);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(0);
    rows->addLayout(buildHeader(column));
    rows->addLayout(buildNotices(column));
    buildText(column, rows);
    rows->addLayout(buildBottomBar(column, std::move(makeRecorder)));
    if (m_entry.textCut) keepWhole();
    setReadingOrder();
    takeDraft(draftUse);
    connect(&m_store, &DiaryStore::changed, this, [this] { showRefusal(); });
    showRefusal();
    showDraftFailure();
    remember();
}

QLayout* EntryPage::buildHeader(QWidget* column)
{
    // Back, the date, and the delete button's slot.
    auto* header = new QHBoxLayout;
    header->setContentsMargins(8, 6, 8, 4);
    auto* back = new IconButton(icon::chevronLeft, QStringLiteral("返回"), column);
    m_back = back;
    connect(back, &QToolButton::clicked, this, [this] { _exit(); });
    header->addWidget(back);
    auto* date = new QLabel(formatDate(m_entry.entryDate), column);
    QFont dateFont = paperTheme().font(TextStyle::BodyLarge);
    dateFont.setPixelSize(15);
    date->setFont(dateFont);
    sheet::setText(date, ColorRole::Muted);
    date->setAlignment(Qt::AlignCenter);
    header->addWidget(date, 1);
    auto* slot = new QWidget(column);
    slot->setFixedWidth(40);
    auto* slotLayout = new QHBoxLayout(slot);
    slotLayout->setContentsMargins(0, 0, 0, 0);
    if (!m_isNew) {
        auto* bin =
            new IconButton(kWasteBin, QStringLiteral("删除"), slot, 20, IconStyle::Outlined);
        bin->setGlyphColor(ColorRole::Muted);
        connect(bin, &QToolButton::clicked, this, [this] { _delete(); });
        slotLayout->addWidget(bin);
        m_deleteButton = bin;
    }
    header->addWidget(slot);
    return header;
}

QLayout* EntryPage::buildNotices(QWidget* column)
{
    // The notice that offers a draft back.
    m_notice = new QFrame(column);
    m_notice->setObjectName(QStringLiteral("draftNotice"));
    sheet::set(m_notice,
               [] { return sheet::panel(QStringLiteral("draftNotice"), ColorRole::Card, 8); });
    auto* noticeRow = new QHBoxLayout(m_notice);
    noticeRow->setContentsMargins(14, 2, 6, 2);
    auto* noticeText = new QLabel(kDraftNotice, m_notice);
    QFont noticeFont = paperTheme().font(TextStyle::BodyMedium);
    noticeFont.setPixelSize(15);
    noticeText->setFont(noticeFont);
    sheet::setText(noticeText, ColorRole::AccentText);
    noticeRow->addWidget(noticeText, 1);
    m_restoreButton = new Button(kRestore, ButtonKind::Text, m_notice);
    m_discardButton = new Button(kDiscard, ButtonKind::Text, m_notice);
    connect(m_restoreButton, &QPushButton::clicked, this, [this] { restoreDraft(); });
    connect(m_discardButton, &QPushButton::clicked, this, [this] { discardDraft(); });
    noticeRow->addWidget(m_restoreButton);
    noticeRow->addWidget(m_discardButton);
    m_notice->setAccessibleName(kDraftNotice);
    m_notice->hide();
    // Lines that say what went wrong beyond this page: the server refused the entry, drafts
    // cannot be written.
    const auto warningLine = [column] {
        auto* line = new QLabel(column);
        QFont font = paperTheme().font(TextStyle::BodyMedium);
        font.setPixelSize(14);
        line->setFont(font);
        sheet::setText(line, ColorRole::Danger);
        line->setWordWrap(true);
        line->setTextFormat(Qt::PlainText);
        line->hide();
        return line;
    };
    m_refusalLine = warningLine();
    m_draftWarning = warningLine();
    m_noticeRow = new QHBoxLayout;
    m_notices = new QWidget(column);
    auto* notices = new QVBoxLayout(m_notices);
    notices->setContentsMargins(0, 0, 0, 0);
    notices->setSpacing(4);
    notices->addWidget(m_refusalLine);
    notices->addWidget(m_draftWarning);
    notices->addWidget(m_notice);
    return m_noticeRow; // filled by layOutText()
}

void EntryPage::buildText(QWidget* column, QVBoxLayout* rows)
{
    // The text, moved down by the shim so that its lines sit on the rules.
    m_shim = new QWidget(column);
    m_shim->setFixedHeight(0);
    rows->addWidget(m_shim);
    m_text = new RuledTextEdit(column);
    m_text->setText(m_entry.text);
    m_text->setPlaceholderText(kHint);
    m_text->setAccessibleName(QStringLiteral("日记正文"));
    m_textRow = new QHBoxLayout;
    layOutText();
    rows->addLayout(m_textRow, 1);
}

QLayout* EntryPage::buildBottomBar(QWidget* column, VoiceButton::RecorderFactory makeRecorder)
{
    // Dictation, re-polish, save.
    auto* bar = new QHBoxLayout;
    bar->setContentsMargins(16, 6, 16, 12);
    bar->setSpacing(0);
    m_voice = new VoiceButton([store = &m_store](QString path) { return store->transcribe(path); },
                              std::move(makeRecorder), column);
    connect(m_voice, &VoiceButton::textReady, this, [this](const QString& t) { _insertText(t); });
    bar->addWidget(m_voice);
    bar->addSpacing(8);
    if (!m_isNew) {
        m_repolishButton = new Button(kRepolish, ButtonKind::Text, column);
        m_repolishButton->setIcon(glyphIcon(kWand, ColorRole::Accent));
        connect(m_repolishButton, &QPushButton::clicked, this, [this] { _repolish(); });
        bar->addWidget(m_repolishButton);
    }
    bar->addStretch(1);
    m_saveButton = new Button(QStringLiteral("保存"), ButtonKind::Filled, column);
    connect(m_saveButton, &QPushButton::clicked, this, [this] { _save(); });
    bar->addWidget(m_saveButton);
    return bar;
}

void EntryPage::keepWhole()
{
    // Only the head of the text could be read: shown, and kept from being saved over the rest.
    m_text->setReadOnly(true);
    m_saveButton->setEnabled(false);
    if (m_repolishButton) m_repolishButton->setEnabled(false);
    m_voice->setEnabled(false);
    QTimer::singleShot(0, this, [this] { showBottomMessage(this, kReadFailed); });
}

void EntryPage::setReadingOrder()
{
    QList<QWidget*> order{m_back};
    if (m_deleteButton) order << m_deleteButton;
    order << m_restoreButton << m_discardButton << m_text << m_voice;
    if (m_repolishButton) order << m_repolishButton;
    order << m_saveButton;
    for (qsizetype i = 1; i < order.size(); ++i)
        QWidget::setTabOrder(order[i - 1], order[i]);
}

void EntryPage::takeDraft(DraftUse use)
{
    // A draft from an earlier page: back in the field, or offered beside the stored text.
    const std::optional<Draft> draft =
        m_entry.textCut ? std::nullopt : m_store.drafts().draft(m_account, m_entry.id);
    if (draft) {
        if (use == DraftUse::Restore) {
            m_text->setText(draft->text);
            m_lastKept = draft->text;
        } else if (draft->text != m_base) {
            offerDraft(draft->text);
        }
    }
    // Typing is kept a moment after it happens, however long it goes on.
    m_draftTimer.setSingleShot(true);
    m_draftTimer.setInterval(kDraftDelayMs);
    connect(&m_draftTimer, &QTimer::timeout, this, [this] { keepDraft(); });
    connect(m_text->document(), &QTextDocument::contentsChanged, this, [this] {
        if (!m_draftTimer.isActive()) m_draftTimer.start();
    });
}

void EntryPage::showRefusal()
{
    const std::optional<QString> reason =
        m_unsaved || m_settled ? std::nullopt : m_store.refusal(m_entry.id);
    if (reason) m_refusalLine->setText(kRefused.arg(*reason));
    m_refusalLine->setVisible(reason.has_value());
}

void EntryPage::showDraftFailure()
{
    // Said once: the line stays, however often writing fails again.
    if (!m_draftWarning->isHidden()) return;
    const QString failure = m_store.drafts().lastError();
    if (failure.isEmpty()) return;
    m_draftWarning->setText(kDraftsUnwritable.arg(failure));
    m_draftWarning->show();
}

EntryPage::~EntryPage()
{
    keepDraft(); // the page goes: its typing stays
}

OpenPage EntryPage::openPage() const
{
    OpenPage page;
    page.kind = OpenPage::Kind::Entry;
    page.entryId = m_entry.id;
    page.entryDate = m_entry.entryDate;
    page.createdAt = m_entry.createdAt;
    page.isNew = m_isNew;
    page.unsaved = m_unsaved;
    return page;
}

Draft EntryPage::draftOf(const QString& text) const
{
    return {.entryId = m_entry.id,
            .entryDate = m_entry.entryDate,
            .createdAt = m_entry.createdAt,
            .isNew = m_unsaved,
            .text = text};
}

void EntryPage::showFound(const QStringList& terms)
{
    markFound(m_text, terms);
}

void EntryPage::keepDraft()
{
    m_draftTimer.stop();
    showDraftFailure(); // of what was written before
    if (m_settled || m_entry.textCut) return;
    const QString text = m_text->toPlainText();
    if (text == m_lastKept) return;
    m_lastKept = text;
    DraftStore& drafts = m_store.drafts();
    if (text == m_base || text.trimmed().isEmpty()) {
        // Nothing of the user's own in the field; a draft still on offer waits for an answer.
        if (!m_offered) drafts.remove(m_account, m_entry.id);
        return;
    }
    drafts.keep(m_account, draftOf(text));
    // The write happens on a worker: whether it failed is known a moment later.
    QTimer::singleShot(kDraftDelayMs, this, [this] { showDraftFailure(); });
}

void EntryPage::offerDraft(const QString& text)
{
    m_offered = text;
    m_notice->show();
    QTimer::singleShot(0, this, &EntryPage::alignToRules);
}

void EntryPage::restoreDraft()
{
    if (!m_offered) return;
    const QString text = *std::exchange(m_offered, std::nullopt);
    m_notice->hide();
    m_text->setText(text);
    QTextCursor end(m_text->document());
    end.movePosition(QTextCursor::End);
    m_text->setTextCursor(end);
    m_text->setHasCaret();
    m_text->setFocus();
    keepDraft();
    QTimer::singleShot(0, this, &EntryPage::alignToRules);
}

QWidget* EntryPage::firstFocus() const
{
    return m_isNew ? static_cast<QWidget*>(m_text) : m_back;
}

void EntryPage::discardDraft()
{
    if (!m_offered) return;
    m_offered.reset();
    m_notice->hide();
    m_store.drafts().remove(m_account, m_entry.id);
    m_lastKept = m_base;
    keepDraft(); // typing made while the notice showed is the draft now
    if (m_notice->isAncestorOf(focusWidget()) || !focusWidget()) m_text->setFocus();
    QTimer::singleShot(0, this, &EntryPage::alignToRules);
}

void EntryPage::layOutText()
{
    while (QLayoutItem* item = m_textRow->takeAt(0))
        delete item; // the field itself stays; only its place in the row goes
    while (QLayoutItem* item = m_noticeRow->takeAt(0))
        delete item;
    const int side = embedded() ? 16 : 24;
    m_textRow->setContentsMargins(side, 0, side, 0);
    m_noticeRow->setContentsMargins(side, 0, side, 4);
    // The notices stand over the text's column, their words where its words begin.
    const int inset = int(m_text->document()->documentMargin());
    for (QLabel* line : {m_refusalLine, m_draftWarning})
        line->setContentsMargins(inset, 0, inset, 0);
    if (embedded()) {
        m_text->setMaximumWidth(720);
        m_notices->setMaximumWidth(720);
        m_textRow->addStretch(1);
        m_textRow->addWidget(m_text, 1000);
        m_textRow->addStretch(1);
        m_noticeRow->addStretch(1);
        m_noticeRow->addWidget(m_notices, 1000);
        m_noticeRow->addStretch(1);
    } else {
        m_text->setMaximumWidth(QWIDGETSIZE_MAX);
        m_notices->setMaximumWidth(QWIDGETSIZE_MAX);
        m_textRow->addWidget(m_text);
        m_noticeRow->addWidget(m_notices);
    }
}

void EntryPage::placed()
{
    // The same text at the top of the view after the move; the width changes its lines.
    m_topPosition = m_text->cursorForPosition(QPoint(0, 0)).position();
    m_paper->setMargin(embedded() ? 40 : 18);
    layOutText();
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
    if (const auto top = std::exchange(m_topPosition, std::nullopt)) {
        QTextCursor at(m_text->document());
        at.setPosition(std::min(*top, m_text->document()->characterCount() - 1));
        QScrollBar* bar = m_text->verticalScrollBar();
        bar->setValue(bar->value() + m_text->cursorRect(at).top());
    }
    const int top = m_text->viewport()->mapTo(m_paper, QPoint(0, 0)).y();
    const double baseline = top + m_text->firstBaseline();
    const int target = RuledTextEdit::kLineHeight - kAboveRule;
    const int move = positiveMod(target - int(std::lround(baseline)), RuledTextEdit::kLineHeight);
    if (move != 0) {
        m_shim->setFixedHeight(positiveMod(m_shim->height() + move, RuledTextEdit::kLineHeight));
        if (QLayout* l = m_paper->child()->layout()) l->activate();
    }
    // Rules under the text alone: the header's date and the bottom bar stand on clear paper.
    const QRect field(m_text->viewport()->mapTo(m_paper, QPoint(0, 0)), m_text->viewport()->size());
    m_paper->setRuledBand(field.top() + 1, m_paper->height() - field.bottom() - 1);
}

QCoro::Task<> EntryPage::_save()
{
    QPointer self(this);
    if (m_repolishing) co_return;   // the field is about to take the polished text
    if (m_entry.textCut) co_return; // the field holds only the head of the text
    const QString text = m_text->toPlainText().trimmed();
    if (text.isEmpty() && m_isNew) {
        keepDraft(); // blank: no draft either
        _exit();     // nothing was written: nothing is stored
        co_return;
    }
    bool saved = true;
    try {
        const bool polishNow = m_isNew; // a new entry is polished at once, an edit on request
        co_await m_store.saveEntry(m_entry, polishNow, text);
    } catch (const std::exception&) {
        saved = false;
    }
    if (!self) co_return;
    if (!saved) {
        showBottomMessage(this, kSaveFailed); // the page stays open with its text
        co_return;
    }
    settle();
    _exit();
}

void EntryPage::settle()
{
    // The store removed the draft with the save or the deletion; nothing may bring it back.
    m_settled = true;
    m_draftTimer.stop();
}

void EntryPage::_exit()
{
    keepDraft();
    leave();
}

QCoro::Task<> EntryPage::_repolish()
{
    if (m_repolishing) co_return;
    QPointer self(this);
    m_repolishing = true;
    m_repolishButton->setText(kRepolishing);
    m_repolishButton->setEnabled(false);
    m_saveButton->setEnabled(false);
    try {
        co_await m_store.repolish(m_entry.id);
    } catch (const std::exception&) {
        // The store records a failed polish itself; the field shows the stored text below.
    }
    if (!self) co_return;
    m_repolishing = false;
    m_repolishButton->setText(kRepolish);
    m_repolishButton->setEnabled(true);
    m_saveButton->setEnabled(true);
    QString text = m_entry.text;
    if (const std::optional<Entry> stored = m_store.entryById(m_entry.id)) text = stored->text;
    // The field shows the polished text; typing it held is kept as the draft and offered back.
    const QString typed = m_text->toPlainText();
    const bool ownWords = typed != m_base && typed != text && !typed.trimmed().isEmpty();
    if (ownWords) {
        m_store.drafts().keep(m_account, draftOf(typed));
        offerDraft(typed);
    }
    m_base = text;
    m_lastKept = text;
    m_draftTimer.stop();
    m_text->setText(text);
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
    settle();
    _exit();
}

void openNewEntry(Navigator& navigator, DiaryStore& store, const QString& date)
{
    if (auto* open = qobject_cast<EntryPage*>(navigator.openPage())) open->keepDraft();
    Entry entry = Entry::empty(date.isEmpty() ? todayStr() : date);
    if (const auto draft = store.drafts().newEntryDraft(store.account(), date)) {
        entry = Entry::empty(draft->entryDate);
        entry.id = draft->entryId;
        entry.createdAt = draft->createdAt;
    }
    navigator.openItem(TimelineItem::of(entry), true);
    // A new entry is for writing: the caret waits in its field.
    if (auto* page = qobject_cast<EntryPage*>(navigator.openPage());
        page && page->entry().id == entry.id)
        page->textField()->setFocus(Qt::ShortcutFocusReason);
}

} // namespace velloria
