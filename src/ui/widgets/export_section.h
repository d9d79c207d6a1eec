#pragma once

#include "core/archive/backup.h"
#include "core/archive/progress.h"
#include "ui/book_pdf.h"

#include <QCoroTask>
#include <QWidget>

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

    // Says under the title that what is exported is not encrypted (a passcode is set).
    void sayExportsArePlain();
    static inline const QString kPlain = QStringLiteral("导出的文件不加密");

    // The first and last of its controls, for the page's tab order.
    QWidget* firstControl() const;
    QWidget* lastControl() const;

    static inline const QString kTitle = QStringLiteral("导出与备份");
    static inline const QString kRestoreWarning =
        QStringLiteral("恢复后，当前本机的日记会被这份备份替换。未同步的修改会丢失。");
    // "已导出 1,234 / 10,000 篇"
    static QString exportedText(int done, int total);

    // What an operation ended with, as the section says it.
    struct Outcome {
        QString text;
        bool failed = false;
    };

private:
    // The section from the top, below its title: the actions, the progress of the one under
    // way, and the line that says where its result went, with the daily copies' rule.
    QLayout* buildActions();
    QLabel* m_plainNote = nullptr;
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

    // One long operation: what the progress row says meanwhile, what a failure begins with, how
    // a count reads (none: no count), and the work itself, which follows `progress`.
    struct Operation {
        QString working;
        QString failed;
        std::function<QString(int, int)> counting = {};
        bool counted = true;
        bool stoppable = true;
        std::function<QCoro::Task<Outcome>(std::shared_ptr<Progress>)> work;
    };
    // Runs `operation` with the progress row shown and cancel on the keyboard, then says how it
    // ended: the one way every action ends. Callers pass a named operation: g++ 12 destroys a
    // temporary built inside a co_await expression twice.
    QCoro::Task<> perform(Operation operation);
    void end(const Outcome& outcome);
    void setBusy(bool busy);
    // How often the progress row looks at the worker's count.
    static constexpr int kProgressEveryMs = 100;

    DiaryStore& m_store;
    QList<Button*> m_actions;
    Button* m_origin = nullptr; // the action under way, or the last one
    QWidget* m_progressRow = nullptr;
    QLabel* m_progressText = nullptr;
    QProgressBar* m_progress = nullptr;
    Button* m_cancel = nullptr;
    QLabel* m_result = nullptr;
    std::shared_ptr<Progress> m_progressNow; // of the operation under way
};

} // namespace velloria
