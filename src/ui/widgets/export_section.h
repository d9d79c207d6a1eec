#pragma once

#include "core/archive/backup.h"
#include "ui/book_pdf.h"

#include <QCoroTask>
#include <QWidget>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class QLabel;
class QLayout;
class QProgressBar;
class QVBoxLayout;

namespace velloria {

class Button;
class DiaryStore;

// "导出与备份" on the settings page: the diary exported as Markdown or JSON, printed as a PDF
// book, imported from an export, restored from one of the daily copies, and the copies' folder.
// One long operation at a time, shown with a count and a cancel button; its end says where the
// result went.
class ExportSection : public QWidget {
    Q_OBJECT
public:
    explicit ExportSection(DiaryStore& store, QWidget* parent = nullptr);

    // The first and last of its controls, for the page's tab order.
    QWidget* firstControl() const;
    QWidget* lastControl() const;

    static inline const QString kTitle = QStringLiteral("导出与备份");
    static inline const QString kRestoreWarning =
        QStringLiteral("恢复后，当前本机的日记会被这份备份替换。未同步的修改会丢失。");
    // "已导出 1,234 / 10,000 篇"
    static QString exportedText(int done, int total);

private:
    // The section from the top, below its title: the actions, the progress of the one under
    // way, and the line that says where its result went, with the daily copies' rule.
    QLayout* buildActions();
    QWidget* buildProgress();
    void buildEnd(QVBoxLayout* column);
    QCoro::Task<> _exportMarkdown();
    QCoro::Task<> _exportJson();
    QCoro::Task<> _print();
    QCoro::Task<> _import();
    QCoro::Task<> _restore();
    void _openFolder();
    // The range of a printed book, asked in a dialog; none when cancelled.
    std::optional<BookRange> askRange();
    // Which of `copies` to restore, picked in a dialog; none when cancelled.
    std::optional<qsizetype> pickCopy(const QList<DiaryBackups::Copy>& copies);

    // Shows the progress row for a new operation and gives its stop flag.
    std::shared_ptr<std::atomic_bool> begin(const QString& text, bool counted);
    // Reports (done, total) from any thread.
    std::function<bool(int, int)> reporter(std::shared_ptr<std::atomic_bool> stop,
                                           std::function<QString(int, int)> text);
    void end(const QString& result, bool failed = false);
    void setBusy(bool busy);

    DiaryStore& m_store;
    QList<Button*> m_actions;
    Button* m_origin = nullptr; // the action under way, or the last one
    QWidget* m_progressRow = nullptr;
    QLabel* m_progressText = nullptr;
    QProgressBar* m_progress = nullptr;
    Button* m_cancel = nullptr;
    QLabel* m_result = nullptr;
    std::shared_ptr<std::atomic_bool> m_stop;
};

} // namespace velloria
