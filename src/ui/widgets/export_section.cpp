/*
 * Runs the diary's exports, book printing, import and restore from a grid of buttons. Each of
 * these actions asks its questions first (a path, a range, a copy), then packs the work and its
 * wording into an Operation for perform(). That disables the buttons, polls a shared Progress with
 * a timer, awaits the work and hands the Outcome to end(), which shows it and gives the keyboard
 * back. The section can be destroyed during a dialog or an await, so the coroutines keep a
 * QPointer to it and test that before they touch members again.
 */
#include "ui/widgets/export_section.h"

#include "core/archive/export.h"
#include "core/archive/import.h"
#include "core/model/text.h"
#include "core/store/store.h"
#include "core/util/whole_file.h"
#include "core/util/worker.h"
#include "ui/book_pdf.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QApplication>
#include <QCheckBox>
#include <QCoroFuture>
#include <QDateEdit>
#include <QDesktopServices>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFormLayout>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

namespace velloria {

namespace {

// A dialog of the section's, gone when the guard goes, unless the page took it with it already.
// A dialog never lives on a coroutine's frame: the page may close while the coroutine waits.
struct OwnedDialog {
    // Becomes null when the parent destroys the dialog first; the delete below then does nothing.
    QPointer<QDialog> dialog;
    ~OwnedDialog() { delete dialog.data(); }
};

// What a failure says to the user: the app's own errors in their words, any other as what
// went wrong with the system's detail in brackets.
QString failureText(const std::exception_ptr& failure)
{
    // Rethrown to get at its type. The specific handlers stand before std::exception because the
    // first match wins, and that one would take any type derived from it.
    try {
        std::rethrow_exception(failure);
    } catch (const WriteError& e) {
        return e.message;
    } catch (const ImportError& e) {
        return e.message;
    } catch (const BackupError& e) {
        return e.message;
    } catch (const DbError& e) {
        return QStringLiteral("日记读写出错（%1）").arg(QString::fromUtf8(e.what()));
    } catch (const std::exception& e) {
        return QStringLiteral("出了意外的错误（%1）").arg(QString::fromUtf8(e.what()));
    } catch (...) {
        return QStringLiteral("出了意外的错误");
    }
}

// The store's import, its result left in `out`: the awaiting side then assigns nothing inside
// its try block, which g++ 12 mishandles.
QCoro::Task<> importInto(DiaryStore& store, QString path, std::function<bool()> stop,
                         std::optional<ImportResult>& out)
{
    // When the import throws, nothing is assigned and `out` keeps what it held.
    out = co_await store.importFile(std::move(path), std::move(stop));
}

// What an import added and left out.
QString importedText(const ImportResult& imported)
{
    // Entries are named even when there are none; the other parts appear only above zero. With 12
    // entries, 2 summaries, 3 already held and no photos skipped, the text has the first three
    // parts and is silent about photos.
    QString text = QStringLiteral("已导入 %1 篇").arg(formatCount(imported.entries));
    if (imported.summaries > 0)
        text += QStringLiteral("、%1 篇总结").arg(formatCount(imported.summaries));
    if (imported.alreadyHeld > 0)
        text += QStringLiteral("；%1 篇已在日记里，没有重复导入")
                    .arg(formatCount(imported.alreadyHeld));
    if (imported.photosSkipped > 0)
        text += QStringLiteral("；跳过了 %1 张照片").arg(formatCount(imported.photosSkipped));
    return text;
}

const QString kExportCancelled = QStringLiteral("已取消导出，没有写入文件");

using Outcome = ExportSection::Outcome;

// `work`'s outcome left in `out`, for the same reason as importInto().
QCoro::Task<> runInto(std::function<QCoro::Task<Outcome>(std::shared_ptr<Progress>)> work,
                      std::shared_ptr<Progress> progress, Outcome& out)
{
    // `work` is taken by value for a reason: the lambdas passed in are coroutines that read their
    // captures out of the function object, so this frame has to hold that object until they
    // finish.
    out = co_await work(std::move(progress));
}

// What a failed operation says: an import's own words, or what failed and why.
Outcome failureOf(const std::exception_ptr& failure, const QString& what)
{
    try {
        std::rethrow_exception(failure);
    } catch (const ImportError& e) {
        return {e.message, true};
    } catch (...) {
        // Inside this handler current_exception() is still the same failure, which failureText()
        // rethrows to choose its words. A DbError during an export thus reads "导出失败：日记读写出错（…）".
        return {what + failureText(std::current_exception()), true};
    }
}

} // namespace

// Both file exports pass this to perform() as their `counting`, which words each count the timer
// picks up.
QString ExportSection::exportedText(int done, int total)
{
    return QStringLiteral("已导出 %1 / %2 篇").arg(formatCount(done), formatCount(total));
}

ExportSection::ExportSection(DiaryStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    column->addWidget(sectionTitle(kTitle, this));
    m_plainNote = new QLabel(kPlain, this);
    m_plainNote->setFont(paperTheme().font(TextStyle::BodySmall));
    sheet::setText(m_plainNote, ColorRole::Muted);
    // Stays hidden until sayExportsArePlain() is called.
    m_plainNote->hide();
    column->addWidget(m_plainNote);
    column->addLayout(buildActions());
    column->addWidget(buildProgress());
    buildEnd(column);
    // Needs m_actions and m_cancel, so it comes after buildActions() and buildProgress(). The six
    // buttons are linked in reading order by five calls here, and the line after the loop puts
    // cancel behind the last of them.
    for (int i = 1; i < m_actions.size(); ++i)
        QWidget::setTabOrder(m_actions[i - 1], m_actions[i]);
    QWidget::setTabOrder(m_actions.last(), m_cancel);
}

void ExportSection::sayExportsArePlain()
{
    m_plainNote->show();
}

// Labels and actions are matched by position: labels.at(i) names the button that runs actions[i].
// A new action goes into both lists at the same place.
QLayout* ExportSection::buildActions()
{
    auto* grid = new QGridLayout;
    grid->setHorizontalSpacing(10);
    grid->setVerticalSpacing(10);
    const QStringList labels = {
        QStringLiteral("导出为 Markdown…"), QStringLiteral("导出为 JSON…"),
        QStringLiteral("打印成册…"),        QStringLiteral("导入…"),
        QStringLiteral("从备份恢复…"),      QStringLiteral("打开备份文件夹")};
    for (int i = 0; i < labels.size(); ++i) {
        auto* button = new Button(labels.at(i), ButtonKind::Outlined, this);
        // Two columns filled row by row: i = 3 lands in row 1, column 1.
        grid->addWidget(button, i / 2, i % 2);
        m_actions.append(button);
    }
    // Each action remembers its button: the keyboard comes back to it when the work ends.
    const std::function<void()> actions[] = {
        [this] { _exportMarkdown(); }, [this] { _exportJson(); }, [this] { _print(); },
        [this] { _import(); },         [this] { _restore(); },    [this] { _openFolder(); }};
    // Each lambda holds its own copy of the action, since the `actions` array is gone once this
    // function returns.
    for (int i = 0; i < m_actions.size(); ++i)
        connect(m_actions[i], &QPushButton::clicked, this, [this, i, action = actions[i]] {
            // Set before the action starts, because end() reads it, and some actions reach end()
            // without going through perform().
            m_origin = m_actions[i];
            action();
        });
    return grid;
}

QWidget* ExportSection::buildProgress()
{
    // What the operation under way has done, and its cancel button; hidden between operations.
    m_progressRow = new QWidget(this);
    auto* progressColumn = new QVBoxLayout(m_progressRow);
    progressColumn->setContentsMargins(0, 0, 0, 0);
    progressColumn->setSpacing(6);
    auto* progressLine = new QHBoxLayout;
    m_progressText = new QLabel(m_progressRow);
    m_progressText->setFont(paperTheme().font(TextStyle::BodyMedium));
    m_cancel = new Button(QStringLiteral("取消"), ButtonKind::Text, m_progressRow);
    progressLine->addWidget(m_progressText, 1);
    progressLine->addWidget(m_cancel);
    m_progress = new QProgressBar(m_progressRow);
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(6);
    m_progress->setAccessibleName(QStringLiteral("进度"));
    sheet::set(m_progress, [] {
        return QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                              "QProgressBar::chunk { background: %2; border-radius: 3px; }")
            .arg(sheet::name(roleColor(ColorRole::Divider)),
                 sheet::name(roleColor(ColorRole::Accent)));
    });
    progressColumn->addLayout(progressLine);
    progressColumn->addWidget(m_progress);
    m_progressRow->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        // Only asks the work to stop: the row stays up until the work returns and end() runs.
        // There is no Progress to stop between operations, hence the test. The timer leaves the
        // text set below alone once stopped() is true.
        if (m_progressNow) m_progressNow->stop();
        m_progressText->setText(QStringLiteral("正在取消…"));
    });
    return m_progressRow;
}

void ExportSection::buildEnd(QVBoxLayout* column)
{
    // Where the last operation's result went, and the daily copies' rule.
    m_result = new QLabel(this);
    m_result->setObjectName(QStringLiteral("exportResult"));
    m_result->setWordWrap(true);
    m_result->setTextInteractionFlags(Qt::TextSelectableByMouse);
    m_result->setFont(paperTheme().font(TextStyle::BodyMedium));
    m_result->hide();
    column->addWidget(m_result);

    column->addWidget(helpText(QStringLiteral("每天自动备份一次到日记旁的 backups 文件夹，"
                                              "保留最近 7 天和 4 周的备份。"),
                               this));
}

QWidget* ExportSection::firstControl() const
{
    return m_actions.first();
}

// Cancel closes the section's tab order even while its row is hidden; Qt passes over hidden
// widgets when tabbing.
QWidget* ExportSection::lastControl() const
{
    return m_cancel;
}

// The buttons and the progress row switch together, so while an operation shows its progress these
// buttons cannot start another.
void ExportSection::setBusy(bool busy)
{
    for (Button* b : m_actions)
        b->setEnabled(!busy);
    m_progressRow->setVisible(busy);
}

// The frame around every operation. What the work throws does not leave this coroutine but becomes
// a failed Outcome. The work can still be running after the section is destroyed, so it must not
// use the section itself.
QCoro::Task<> ExportSection::perform(Operation operation)
{
    QPointer self(this);
    // The progress row, with cancel taking the keyboard: the one thing to do meanwhile.
    const auto progress = std::make_shared<Progress>();
    // The same object is held by the cancel button's slot through this member, by the timer's slot
    // and by the work, and it lives until the last of them lets go.
    m_progressNow = progress;
    m_result->hide();
    m_progressText->setText(operation.working);
    // Counted work starts as an empty bar, 0 of 1, until a first total arrives. The range 0 to 0
    // is what makes QProgressBar show its busy indicator.
    m_progress->setRange(0, operation.counted ? 1 : 0); // no count yet: a moving bar
    m_progress->setValue(0);
    m_cancel->setEnabled(operation.stoppable);
    setBusy(true);
    // Comes after setBusy(true), since a hidden widget takes no focus until it is shown. When the
    // operation cannot be stopped the button is disabled and this call does nothing.
    m_cancel->setFocus(Qt::OtherFocusReason);
    // The worker's count, looked at a few times a second.
    QTimer watch;
    watch.setInterval(kProgressEveryMs);
    // The timer lives on this coroutine's frame while its slot is tied to the section, so the slot
    // no longer runs once either is gone.
    connect(&watch, &QTimer::timeout, this, [this, progress, counting = operation.counting] {
        // Until a total is known the starting text and bar stay; after a stop the cancelling text
        // stays. With a total of 40 and 10 done, the bar becomes 10 in a range of 0 to 40, a
        // quarter full.
        if (progress->stopped() || progress->total() <= 0 || !counting) return;
        m_progress->setRange(0, progress->total());
        m_progress->setValue(progress->done());
        m_progressText->setText(counting(progress->done(), progress->total()));
    });
    // Uncounted work, such as an import, keeps its moving bar and its first text to the end.
    if (operation.counted) watch.start();

    Outcome outcome;
    std::exception_ptr failure;
    QCoro::Task<> running = runInto(operation.work, progress, outcome);
    try {
        co_await std::move(running);
    } catch (...) {
        // Only kept here; it is put into words below, once the section is known to be alive.
        failure = std::current_exception();
    }
    // The wait may have outlasted the section. Everything after this line touches its members, so
    // this test has to come first.
    if (!self) co_return;
    watch.stop();
    // A failure replaces whatever outcome there was, with the operation's own `failed` wording in
    // front, except for an ImportError, which speaks for itself.
    if (failure) outcome = failureOf(failure, operation.failed);
    end(outcome);
}

// Besides closing an operation, this is how _restore() and _openFolder() show a message when no
// operation was started.
void ExportSection::end(const Outcome& outcome)
{
    // The keyboard was on the cancel button, or nowhere: it goes back to where the work began.
    const QWidget* focus = QApplication::focusWidget();
    // Worked out before setBusy(false), because hiding the row takes the focus off the cancel
    // button. Focus the user has moved elsewhere in the meantime is not taken back.
    const bool ours = !focus || m_progressRow->isAncestorOf(focus);
    setBusy(false);
    m_progressNow.reset();
    m_result->setText(outcome.text);
    sheet::setText(m_result, outcome.failed ? ColorRole::Danger : ColorRole::Ink);
    // An empty outcome hides the label, so an earlier message does not linger.
    m_result->setVisible(!outcome.text.isEmpty());
    m_result->setAccessibleName(outcome.text);
    // Works only after setBusy(false) above: a disabled button cannot take the focus.
    if (ours && m_origin) m_origin->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> ExportSection::_exportMarkdown()
{
    QPointer self(this);
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("导出为 Markdown"), QDir::homePath());
    // The dialog runs an event loop of its own, during which the section may be destroyed. An
    // empty path means the user cancelled, and nothing is shown for that.
    if (!self || folder.isEmpty()) co_return;
    // The work captures the store rather than `this`, so it does not depend on the section; the
    // store has to outlive the work.
    DiaryStore& store = m_store;
    // Fields not named here keep the defaults of Operation.
    Operation operation{
        .working = QStringLiteral("正在读取日记…"),
        .failed = QStringLiteral("导出失败："),
        .counting = &ExportSection::exportedText,
        .work = [&store, folder](std::shared_ptr<Progress> progress) -> QCoro::Task<Outcome> {
            const std::optional<Exported> written = co_await store.exportMarkdown(folder, progress);
            // An empty result is taken as a stop by the user. Errors arrive as exceptions instead
            // and are put into words in perform().
            if (!written) co_return Outcome{kExportCancelled};
            co_return Outcome{
                QStringLiteral("已导出 %1 个文件到 %2")
                    .arg(formatCount(written->count), QDir::toNativeSeparators(written->where))};
        }};
    co_await perform(std::move(operation));
}

QCoro::Task<> ExportSection::_exportJson()
{
    QPointer self(this);
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出为 JSON"),
        QDir::home().filePath(QStringLiteral("Velloria-日记-%1.json").arg(todayStr())),
        QStringLiteral("JSON (*.json)"));
    if (!self || path.isEmpty()) co_return;
    DiaryStore& store = m_store;
    Operation operation{
        .working = QStringLiteral("正在读取日记…"),
        .failed = QStringLiteral("导出失败："),
        .counting = &ExportSection::exportedText,
        .work = [&store, path](std::shared_ptr<Progress> progress) -> QCoro::Task<Outcome> {
            const std::optional<Exported> written = co_await store.exportJson(path, progress);
            if (!written) co_return Outcome{kExportCancelled};
            // The count is worded as entries here, where the Markdown export words it as files.
            co_return Outcome{
                QStringLiteral("已导出 %1 篇到 %2")
                    .arg(formatCount(written->count), QDir::toNativeSeparators(written->where))};
        }};
    co_await perform(std::move(operation));
}

// Blocks in exec() until the user decides, and returns nothing when the dialog is cancelled or
// destroyed. The caller must check that the section is still there before it uses the result.
std::optional<BookRange> ExportSection::askRange()
{
    const OwnedDialog owned{new QDialog(this)};
    QDialog* ask = owned.dialog;
    ask->setWindowTitle(QStringLiteral("打印成册"));
    auto* form = new QFormLayout(ask);
    // Proposes the whole current year: in 2024 that is 2024-01-01 to 2024-12-31.
    const int year = QDate::currentDate().year();
    auto* from = new QDateEdit(QDate(year, 1, 1), ask);
    auto* to = new QDateEdit(QDate(year, 12, 31), ask);
    for (QDateEdit* edit : {from, to}) {
        edit->setCalendarPopup(true);
        edit->setDisplayFormat(QStringLiteral("yyyy-MM-dd"));
    }
    from->setAccessibleName(QStringLiteral("从"));
    to->setAccessibleName(QStringLiteral("到"));
    auto* summaries = new QCheckBox(QStringLiteral("包含总结"), ask);
    form->addRow(QStringLiteral("从"), from);
    form->addRow(QStringLiteral("到"), to);
    form->addRow(summaries);
    auto* buttons = new QDialogButtonBox(ask);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("打印成 PDF…"), QDialogButtonBox::AcceptRole)
        ->setDefault(true);
    connect(buttons, &QDialogButtonBox::accepted, ask, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, ask, &QDialog::reject);
    form->addRow(buttons);
    from->setFocus();
    // The second test matters when the section was destroyed during exec(): the dialog and its
    // date fields went with it and must not be read.
    if (ask->exec() != QDialog::Accepted || !owned.dialog) return std::nullopt;
    // The two dates may be entered in either order: from 2024-05-01 to 2024-03-01 becomes a range
    // starting on March 1 and ending on May 1.
    return BookRange{std::min(from->date(), to->date()), std::max(from->date(), to->date()),
                     summaries->isChecked()};
}

// Returns a position in `copies`, not a copy. The rows are added in that same order, so a row
// number is also an index; sorting the list widget would break this.
std::optional<qsizetype> ExportSection::pickCopy(const QList<DiaryBackups::Copy>& copies)
{
    const OwnedDialog owned{new QDialog(this)};
    QDialog* pick = owned.dialog;
    pick->setWindowTitle(QStringLiteral("从备份恢复"));
    auto* column = new QVBoxLayout(pick);
    auto* label = new QLabel(QStringLiteral("选择一份备份"), pick);
    auto* list = new QListWidget(pick);
    list->setAccessibleName(label->text());
    label->setBuddy(list);
    for (const DiaryBackups::Copy& copy : copies)
        list->addItem(QStringLiteral("%1 · %2 篇")
                          .arg(copy.taken.toString(QStringLiteral("yyyy年M月d日 HH:mm")),
                               formatCount(copy.entries)));
    // The first copy is chosen from the start, so accepting at once picks it.
    list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(pick);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("恢复…"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, pick, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, pick, &QDialog::reject);
    // Activating a row, with Enter for example, counts as pressing the accept button. Nothing is
    // restored yet: _restore() still asks for confirmation.
    connect(list, &QListWidget::itemActivated, pick, &QDialog::accept);
    column->addWidget(label);
    column->addWidget(list);
    column->addWidget(buttons);
    pick->resize(420, 360);
    list->setFocus();
    // currentRow() is -1 when no row is selected, which would not be a valid index for the caller.
    if (pick->exec() != QDialog::Accepted || !owned.dialog || list->currentRow() < 0)
        return std::nullopt;
    return list->currentRow();
}

// Asks for the range and then for the file; cancelling either ends it without a message. The work
// has two stages, reading the diary and laying out the book, and both are given the same Progress,
// so one cancel button serves both.
QCoro::Task<> ExportSection::_print()
{
    QPointer self(this);
    const std::optional<BookRange> asked = askRange();
    if (!self || !asked) co_return;
    const BookRange range = *asked;
    // The suggested name carries only the year the range starts in: November 2023 to February 2024
    // suggests 2023.
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("打印成册"),
        QDir::home().filePath(QStringLiteral("Velloria-日记-%1.pdf").arg(range.from.year())),
        QStringLiteral("PDF (*.pdf)"));
    if (!self || path.isEmpty()) co_return;
    DiaryStore& store = m_store;
    Operation operation{
        .working = QStringLiteral("正在读取日记…"),
        .failed = QStringLiteral("打印失败："),
        .counting =
            [](int done, int total) {
                return QStringLiteral("已排版 %1 / %2 篇")
                    .arg(formatCount(done), formatCount(total));
            },
        .work = [&store, range, path](std::shared_ptr<Progress> progress) -> QCoro::Task<Outcome> {
            const std::optional<DiaryRecords> all = co_await store.readDiary(progress);
            if (!all) co_return Outcome{QStringLiteral("已取消打印，没有写入文件")};
            // Counted before printing starts, so a range without entries ends here with a message
            // naming its dates, and printBook() is not called. The same count is reported after
            // printing.
            const int count = bookEntryCount(all->entries, range);
            if (count == 0)
                co_return Outcome{
                    QStringLiteral("%1 至 %2 没有日记")
                        .arg(range.from.toString(Qt::ISODate), range.to.toString(Qt::ISODate)),
                    true};
            // The lambda copies the records, range, path and progress handle, so the worker thread
            // does not read from this coroutine's frame.
            QFuture<Worked<bool>> printing = onWorker([all, range, path, progress] {
                return printBook(all->entries, all->summaries, range, path, progress->reporter());
            });
            Worked<bool> printed = co_await printing;
            // A false result from printBook() is treated as a stop, with the same words as a stop
            // during reading.
            if (!printed.take()) co_return Outcome{QStringLiteral("已取消打印，没有写入文件")};
            co_return Outcome{QStringLiteral("已把 %1 篇印成 PDF：%2")
                                  .arg(formatCount(count), QDir::toNativeSeparators(path))};
        }};
    co_await perform(std::move(operation));
}

QCoro::Task<> ExportSection::_import()
{
    QPointer self(this);
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("导入"), QDir::homePath(),
                                     QStringLiteral("日记导出 (*.json *.zip);;所有文件 (*)"));
    if (!self || path.isEmpty()) co_return;
    DiaryStore& store = m_store;
    Operation operation{
        .working = QStringLiteral("正在读取 %1…").arg(QFileInfo(path).fileName()),
        .failed = QStringLiteral("导入失败："),
        .counted = false,
        .work = [&store, path](std::shared_ptr<Progress> progress) -> QCoro::Task<Outcome> {
            std::optional<ImportResult> imported;
            // The import learns of a cancel by calling this function, which reads the flag the
            // cancel button sets.
            QCoro::Task<> importing = importInto(
                store, path, [progress] { return progress->stopped(); }, imported);
            // Here a cancel arrives as an exception, unlike the empty result of the exports. It is
            // caught in the work so that perform() does not report it as a failure; other
            // exceptions pass through to perform().
            bool cancelled = false;
            try {
                co_await std::move(importing);
            } catch (const ImportCancelled&) {
                cancelled = true;
            }
            if (cancelled) co_return Outcome{QStringLiteral("已取消导入，日记没有改变")};
            // Holds a value at this point: importInto() assigns it before finishing, and a throw
            // has already left this path.
            co_return Outcome{importedText(*imported)};
        }};
    co_await perform(std::move(operation));
}

QCoro::Task<> ExportSection::_restore()
{
    QPointer self(this);
    // The first of several waits, each followed by a test of `self`: the list of copies, the
    // picker and the confirmation can each outlast the section.
    const QList<DiaryBackups::Copy> copies = co_await m_store.backupCopies();
    if (!self) co_return;
    if (copies.isEmpty()) {
        end({QStringLiteral("还没有备份：每天会自动备份一次")});
        co_return;
    }
    const std::optional<qsizetype> picked = pickCopy(copies);
    if (!self || !picked) co_return;
    // Copied out of the list, so the work carries the path to restore and the time to name in its
    // message.
    const DiaryBackups::Copy chosen = copies.at(*picked);
    const bool sure = co_await confirm(this, QStringLiteral("从备份恢复"), kRestoreWarning,
                                       QStringLiteral("恢复"), ButtonKind::Filled);
    // Nothing has been changed up to here; declining the warning simply ends the coroutine.
    if (!self || !sure) co_return;
    DiaryStore& store = m_store;
    Operation operation{
        .working = QStringLiteral("正在恢复…"),
        .failed = QStringLiteral("恢复失败，日记没有改变："),
        .counted = false,
        .stoppable = false, // a restore is one step
        .work = [&store, chosen](std::shared_ptr<Progress>) -> QCoro::Task<Outcome> {
            // Returns no result to check: reaching the next line means success, and an exception
            // is worded by perform() with the `failed` text above.
            co_await store.restoreBackup(chosen.path);
            co_return Outcome{
                QStringLiteral("已恢复 %1 的备份；恢复前的日记也留了一份备份")
                    .arg(chosen.taken.toString(QStringLiteral("yyyy年M月d日 HH:mm")))};
        }};
    co_await perform(std::move(operation));
}

void ExportSection::_openFolder()
{
    const QString folder = m_store.backupFolder();
    // Without a backup folder there is nothing to open, and the click has no effect.
    if (folder.isEmpty()) return;
    try {
        // The parent goes first, since the backup folder lies inside it. A WriteError from either
        // call is shown as a failure and nothing is opened.
        makePrivateFolder(QFileInfo(folder).path());
        makePrivateFolder(folder);
    } catch (const WriteError& e) {
        end({e.message, true});
        return;
    }
    // Success shows no message. When the desktop cannot open the folder, its path is given as text
    // in the ordinary colour, so the user can go there by hand.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        end({QStringLiteral("备份在 %1").arg(QDir::toNativeSeparators(folder))});
}

} // namespace velloria
