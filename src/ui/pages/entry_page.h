#pragma once

#include "core/model/models.h"
#include "ui/widgets/diary_page.h"
#include "ui/widgets/voice_button.h"

#include <QCoroTask>
#include <QTextEdit>
#include <QTimer>
#include <QWidget>

#include <optional>

class QHBoxLayout;
class QLabel;
class QLayout;
class QVBoxLayout;

namespace velloria {

class Button;
class DiaryStore;
class PaperPage;

// The entry's text field: 18 px ink on 30 px lines, no frame, plain text only. It scrolls by
// whole lines, so its lines stay on the paper's rules.
class RuledTextEdit : public QTextEdit {
    Q_OBJECT
public:
    static constexpr int kLineHeight = 30;
    explicit RuledTextEdit(QWidget* parent = nullptr);
    // Replaces the text, with no selection and no caret, every line on a rule's spacing.
    void setText(const QString& text);
    // Where the first line's baseline lies below the top of the viewport, unscrolled.
    double firstBaseline() const;
    // The user has put a caret in the field (or text was inserted) since its text was set.
    bool hasCaret() const { return m_caret; }
    void setHasCaret() { m_caret = true; }

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyLineHeight();
    void spaceLines(int from, int to);
    bool m_caret = false;
};

// One diary entry on ruled paper: its date, its text, dictation, re-polish, save and delete.
// In the book (`embedded`) it is the right-hand page; in a narrow window it lies on the page
// stack. It closes through its navigator.
//
// Text that differs from the stored text is kept as the entry's draft: about a second after
// typing, and at once when the page goes. A draft found when the page opens is offered back.
class EntryPage : public DiaryPage {
    Q_OBJECT
public:
    // What the page does with a draft of its entry: offer it through a notice, or (reopening
    // the page that was open when the app last ran) put it in the field.
    enum class DraftUse { Offer, Restore };

    EntryPage(DiaryStore& store, Entry entry, bool isNew, bool embedded,
              VoiceButton::RecorderFactory makeRecorder = {}, QWidget* parent = nullptr,
              DraftUse draftUse = DraftUse::Offer);
    ~EntryPage() override;

    RuledTextEdit* textField() const { return m_text; }
    // A new entry's text takes the keyboard; an entry that exists waits for the user's click or
    // Tab to put a caret in it, and the keyboard stands on its back button meanwhile.
    QWidget* firstFocus() const override;
    PaperPage* paper() const { return m_paper; }
    const Entry& entry() const { return m_entry; }
    bool isNew() const { return m_isNew; }
    OpenPage openPage() const override;
    // "保存", as the window's command (its menu and Ctrl/Cmd+S) gives it.
    void save() { _save(); }
    // Writes the field's text as the entry's draft now, or removes the draft when the field
    // holds the stored text.
    void keepDraft();
    // Marks the words in the text until the user types.
    void showFound(const QStringList& terms) override;
    // The notice offering a draft back; hidden when there is none.
    QWidget* draftNotice() const { return m_notice; }
    // The line saying that the server refused this entry, and why; hidden while it has not.
    QLabel* refusalLine() const { return m_refusalLine; }
    // The line saying that drafts cannot be written; shown from the first failure on.
    QLabel* draftWarning() const { return m_draftWarning; }

    // How long typing may go unsaved as a draft.
    static constexpr int kDraftDelayMs = 750;
    static inline const QString kDraftNotice = QStringLiteral("有未保存的文字");
    static inline const QString kRestore = QStringLiteral("恢复");
    static inline const QString kDiscard = QStringLiteral("丢弃");
    static inline const QString kRepolish = QStringLiteral("重新整理");
    static inline const QString kRepolishing = QStringLiteral("整理中…");

    static inline const QString kHint =
        QStringLiteral("想到什么写什么，保存后帮你润物细无声地整理…");
    static inline const QString kSaveFailed = QStringLiteral("保存失败，文字还在，请稍后再试");
    static inline const QString kDeleteFailed = QStringLiteral("删除失败，请稍后再试");
    static inline const QString kReadFailed =
        QStringLiteral("读取失败，只显示了开头，请稍后再打开");
    // %1: the server's status and words.
    static inline const QString kRefused =
        QStringLiteral("服务器没有收下这篇日记，它还没有同步（服务器的回答：%1）。"
                       "修改后保存会再试一次，也可以删除它。");
    // %1: the file and what went wrong, as the system says it.
    static inline const QString kDraftsUnwritable =
        QStringLiteral("草稿无法保存：草稿文件无法写入（%1）。请点「保存」把这篇日记存下来。");

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void placed() override;

private:
    // The page from the top: the header, the notices over the text, the text, the bottom bar.
    QLayout* buildHeader(QWidget* column);
    QLayout* buildNotices(QWidget* column);
    void buildText(QWidget* column, QVBoxLayout* rows);
    QLayout* buildBottomBar(QWidget* column, VoiceButton::RecorderFactory makeRecorder);
    // Only the head of a long text could be read: nothing may be saved over the rest.
    void keepWhole();
    void setReadingOrder();
    // A draft of the entry, restored or offered as `use` says, and typing kept from now on.
    void takeDraft(DraftUse use);
    QCoro::Task<> _save();
    void _exit() override;
    QCoro::Task<> _repolish();
    void _insertText(const QString& text);
    QCoro::Task<> _delete();
    // Moves the text down by under one line so that its baselines sit just above the rules.
    void alignToRules();
    // The text column for the page's place: narrower and centred in the book.
    void layOutText();
    void offerDraft(const QString& text);
    void restoreDraft();
    void discardDraft();
    Draft draftOf(const QString& text) const;
    // After a save or a deletion: no draft is written again.
    void settle();
    // Shows what the server said of the entry, and whether drafts can be written.
    void showRefusal();
    void showDraftFailure();

    const Entry m_entry;
    const bool m_isNew;
    // The entry has never been saved: its draft is the account's new-entry draft.
    const bool m_unsaved;
    PaperPage* m_paper = nullptr;
    QWidget* m_back = nullptr;
    QWidget* m_deleteButton = nullptr; // none for a new entry
    RuledTextEdit* m_text = nullptr;   // the entry's text and the caret or selection in it
    QWidget* m_shim = nullptr;         // the space above the text that aligns it
    QHBoxLayout* m_textRow = nullptr;
    QHBoxLayout* m_noticeRow = nullptr;
    QWidget* m_notices = nullptr; // the lines below and the draft's notice, over the text
    QWidget* m_notice = nullptr;
    Button* m_restoreButton = nullptr; // the notice's
    Button* m_discardButton = nullptr;
    QLabel* m_refusalLine = nullptr;
    QLabel* m_draftWarning = nullptr;
    VoiceButton* m_voice = nullptr;
    Button* m_repolishButton = nullptr; // none for a new entry
    Button* m_saveButton = nullptr;
    // The stored text the field is compared with, and the field's text last kept as a draft.
    QString m_base;
    QString m_lastKept;
    // The draft the notice offers, until it is restored or discarded.
    std::optional<QString> m_offered;
    QTimer m_draftTimer;
    bool m_repolishing = false;
    // Saved or deleted: nothing is left to keep.
    bool m_settled = false;
    // The document position at the top of the view, held across a move to the other place.
    std::optional<int> m_topPosition;
};

// Opens a new entry through `navigator`, with the caret in its text: dated `date`
// (yyyy-MM-dd), or today without one. The entry of that day begun before and never saved comes
// back instead, its draft offered (without a date, the latest day's). A page still open keeps
// its typing first, so that its draft is the one found.
void openNewEntry(Navigator& navigator, DiaryStore& store, const QString& date = {});

} // namespace velloria
