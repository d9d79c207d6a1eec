#pragma once

#include "core/models.h"
#include "ui/widgets/voice_button.h"

#include <QCoroTask>
#include <QTextEdit>
#include <QWidget>

#include <functional>

class QLabel;
class QVBoxLayout;

namespace velloria {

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
    void focusInEvent(QFocusEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void applyLineHeight();
    void spaceLines(int from, int to);
    bool m_caret = false;
};

// One diary entry on ruled paper: its date, its text, dictation, re-polish, save and delete.
// In the book (`embedded`) it closes through `onClose`; in a narrow window it lies on the page
// stack and pops itself.
class EntryPage : public QWidget {
    Q_OBJECT
public:
    EntryPage(DiaryStore& store, Entry entry, bool isNew, bool embedded,
              std::function<void()> onClose = {}, VoiceButton::RecorderFactory makeRecorder = {},
              QWidget* parent = nullptr);

    RuledTextEdit* textField() const { return m_text; }
    PaperPage* paper() const { return m_paper; }

    static inline const QString kHint =
        QStringLiteral("想到什么写什么，保存后帮你润物细无声地整理…");
    static inline const QString kSaveFailed = QStringLiteral("保存失败，文字还在，请稍后再试");
    static inline const QString kDeleteFailed = QStringLiteral("删除失败，请稍后再试");

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> _save();
    void _exit();
    QCoro::Task<> _repolish();
    void _insertText(const QString& text);
    QCoro::Task<> _delete();
    // Moves the text down by under one line so that its baselines sit just above the rules.
    void alignToRules();

    DiaryStore& m_store;
    const Entry m_entry;
    const bool m_isNew;
    const bool m_embedded;
    const std::function<void()> m_onClose;
    PaperPage* m_paper = nullptr;
    RuledTextEdit* m_text = nullptr; // the page's `_controller`: its text and selection
    QWidget* m_shim = nullptr;       // the space above the text that aligns it
};

} // namespace velloria
