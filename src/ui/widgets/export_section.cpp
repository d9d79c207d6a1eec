#include "ui/widgets/export_section.h"

#include "core/archive/export.h"
#include "core/archive/import.h"
#include "core/store/store.h"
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
#include <QUrl>
#include <QVBoxLayout>

namespace velloria {

namespace {

QString number(qint64 n)
{
    return QLocale(QLocale::English).toString(n); // 1,234
}

QString today()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

// A dialog of the section's, gone when the guard goes, unless the page took it with it already.
// A dialog never lives on a coroutine's frame: the page may close while the coroutine waits.
struct OwnedDialog {
    QPointer<QDialog> dialog;
    ~OwnedDialog() { delete dialog.data(); }
};

// What a failure says to the user: the app's own errors in their words, any other as what
// went wrong with the system's detail in brackets.
QString failureText(const std::exception_ptr& failure)
{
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
                         std::shared_ptr<std::optional<ImportResult>> out)
{
    *out = co_await store.importFile(std::move(path), std::move(stop));
}

} // namespace

QString ExportSection::exportedText(int done, int total)
{
    return QStringLiteral("已导出 %1 / %2 篇").arg(number(done), number(total));
}

ExportSection::ExportSection(DiaryStore& store, QWidget* parent) : QWidget(parent), m_store(store)
{
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(10);
    auto* title = new QLabel(kTitle, this);
    QFont titleFont = paperTheme().font(TextStyle::TitleMedium);
    titleFont.setPixelSize(17);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);
    column->addLayout(buildActions());
    column->addWidget(buildProgress());
    buildEnd(column);
    for (int i = 1; i < m_actions.size(); ++i)
        QWidget::setTabOrder(m_actions[i - 1], m_actions[i]);
    QWidget::setTabOrder(m_actions.last(), m_cancel);
}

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
        grid->addWidget(button, i / 2, i % 2);
        m_actions.append(button);
    }
    // Each action remembers its button: the keyboard comes back to it when the work ends.
    const std::function<void()> actions[] = {
        [this] { _exportMarkdown(); }, [this] { _exportJson(); }, [this] { _print(); },
        [this] { _import(); },         [this] { _restore(); },    [this] { _openFolder(); }};
    for (int i = 0; i < m_actions.size(); ++i)
        connect(m_actions[i], &QPushButton::clicked, this, [this, i, action = actions[i]] {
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
    m_progress->setStyleSheet(
        QStringLiteral("QProgressBar { background: %1; border: none; border-radius: 3px; }"
                       "QProgressBar::chunk { background: %2; border-radius: 3px; }")
            .arg(QColor(roleColor(ColorRole::Divider)).name(),
                 QColor(roleColor(ColorRole::Accent)).name()));
    progressColumn->addLayout(progressLine);
    progressColumn->addWidget(m_progress);
    m_progressRow->hide();
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_stop) m_stop->store(true);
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

    auto* note = new QLabel(QStringLiteral("每天自动备份一次到日记旁的 backups 文件夹，"
                                           "保留最近 7 天和 4 周的备份。"),
                            this);
    note->setWordWrap(true);
    note->setFont(paperTheme().font(TextStyle::BodySmall));
    note->setStyleSheet(sheet::text(ColorRole::Muted));
    column->addWidget(note);
}

QWidget* ExportSection::firstControl() const
{
    return m_actions.first();
}

QWidget* ExportSection::lastControl() const
{
    return m_cancel;
}

void ExportSection::setBusy(bool busy)
{
    for (Button* b : m_actions)
        b->setEnabled(!busy);
    m_progressRow->setVisible(busy);
}

std::shared_ptr<std::atomic_bool> ExportSection::begin(const QString& text, bool counted)
{
    m_stop = std::make_shared<std::atomic_bool>(false);
    m_result->hide();
    m_progressText->setText(text);
    m_progress->setRange(0, counted ? 1 : 0); // no count yet: a moving bar
    m_progress->setValue(0);
    m_cancel->setEnabled(true);
    setBusy(true);
    m_cancel->setFocus(Qt::OtherFocusReason); // the one thing to do meanwhile
    return m_stop;
}

std::function<bool(int, int)> ExportSection::reporter(std::shared_ptr<std::atomic_bool> stop,
                                                      std::function<QString(int, int)> text)
{
    QPointer self(this);
    auto last = std::make_shared<std::atomic_int>(-1);
    return [self, stop, text, last](int done, int total) {
        // Every fiftieth step and the last one reach the screen.
        if (done == total || done - last->load() >= 50) {
            last->store(done);
            QMetaObject::invokeMethod(
                self.data(),
                [self, stop, text, done, total] {
                    if (!self || stop->load()) return;
                    self->m_progress->setRange(0, std::max(total, 1));
                    self->m_progress->setValue(done);
                    self->m_progressText->setText(text(done, total));
                },
                Qt::QueuedConnection);
        }
        return !stop->load();
    };
}

void ExportSection::end(const QString& result, bool failed)
{
    // The keyboard was on the cancel button, or nowhere: it goes back to where the work began.
    const QWidget* focus = QApplication::focusWidget();
    const bool ours = !focus || m_progressRow->isAncestorOf(focus);
    setBusy(false);
    m_stop.reset();
    m_result->setText(result);
    m_result->setStyleSheet(sheet::text(failed ? ColorRole::Danger : ColorRole::Ink));
    m_result->setVisible(!result.isEmpty());
    m_result->setAccessibleName(result);
    if (ours && m_origin) m_origin->setFocus(Qt::OtherFocusReason);
}

QCoro::Task<> ExportSection::_exportMarkdown()
{
    QPointer self(this);
    const QString folder = QFileDialog::getExistingDirectory(
        this, QStringLiteral("导出为 Markdown"), QDir::homePath());
    if (!self || folder.isEmpty()) co_return;
    const auto stop = begin(QStringLiteral("正在读取日记…"), true);
    const auto report = reporter(stop, &ExportSection::exportedText);
    struct Written {
        QString folder; // empty when stopped
        qsizetype files = 0;
    };
    QFuture<Worked<Written>> work =
        onWorker([diary = m_store.db()->path(), folder, stop, report]() -> Written {
            const DiaryRecords all = readDiary(diary, [&](int, int) { return !stop->load(); });
            if (stop->load()) return {};
            const QList<ExportFile> files = markdownTree(all.entries, all.summaries);
            return {writeExport(folder, files, report), files.size()};
        });
    const Worked<Written> outcome = co_await work;
    if (!self) co_return;
    if (!outcome.value)
        end(QStringLiteral("导出失败：") + failureText(outcome.failure), true);
    else if (outcome.value->folder.isEmpty())
        end(QStringLiteral("已取消导出，没有写入文件"));
    else
        end(QStringLiteral("已导出 %1 个文件到 %2")
                .arg(number(outcome.value->files),
                     QDir::toNativeSeparators(outcome.value->folder)));
}

QCoro::Task<> ExportSection::_exportJson()
{
    QPointer self(this);
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("导出为 JSON"),
        QDir::home().filePath(QStringLiteral("Velloria-日记-%1.json").arg(today())),
        QStringLiteral("JSON (*.json)"));
    if (!self || path.isEmpty()) co_return;
    const auto stop = begin(QStringLiteral("正在读取日记…"), true);
    const auto report = reporter(stop, &ExportSection::exportedText);
    QFuture<Worked<int>> work =
        onWorker([diary = m_store.db()->path(), path, stop, report]() -> int {
            const DiaryRecords all = readDiary(diary, [&](int, int) { return !stop->load(); });
            if (stop->load()) return -1;
            const int count = int(std::count_if(all.entries.cbegin(), all.entries.cend(),
                                                [](const Entry& e) { return !e.deleted; }));
            return writeJsonExport(path, all.entries, all.summaries, report) ? count : -1;
        });
    const Worked<int> outcome = co_await work;
    if (!self) co_return;
    if (!outcome.value)
        end(QStringLiteral("导出失败：") + failureText(outcome.failure), true);
    else if (*outcome.value < 0)
        end(QStringLiteral("已取消导出，没有写入文件"));
    else
        end(QStringLiteral("已导出 %1 篇到 %2")
                .arg(number(*outcome.value), QDir::toNativeSeparators(path)));
}

std::optional<BookRange> ExportSection::askRange()
{
    const OwnedDialog owned{new QDialog(this)};
    QDialog* ask = owned.dialog;
    ask->setWindowTitle(QStringLiteral("打印成册"));
    auto* form = new QFormLayout(ask);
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
    if (ask->exec() != QDialog::Accepted || !owned.dialog) return std::nullopt;
    return BookRange{std::min(from->date(), to->date()), std::max(from->date(), to->date()),
                     summaries->isChecked()};
}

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
                               number(copy.entries)));
    list->setCurrentRow(0);
    auto* buttons = new QDialogButtonBox(pick);
    buttons->addButton(QStringLiteral("取消"), QDialogButtonBox::RejectRole);
    buttons->addButton(QStringLiteral("恢复…"), QDialogButtonBox::AcceptRole);
    connect(buttons, &QDialogButtonBox::accepted, pick, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, pick, &QDialog::reject);
    connect(list, &QListWidget::itemActivated, pick, &QDialog::accept);
    column->addWidget(label);
    column->addWidget(list);
    column->addWidget(buttons);
    pick->resize(420, 360);
    list->setFocus();
    if (pick->exec() != QDialog::Accepted || !owned.dialog || list->currentRow() < 0)
        return std::nullopt;
    return list->currentRow();
}

QCoro::Task<> ExportSection::_print()
{
    QPointer self(this);
    const std::optional<BookRange> asked = askRange();
    if (!self || !asked) co_return;
    const BookRange range = *asked;
    const QString path = QFileDialog::getSaveFileName(
        this, QStringLiteral("打印成册"),
        QDir::home().filePath(QStringLiteral("Velloria-日记-%1.pdf").arg(range.from.year())),
        QStringLiteral("PDF (*.pdf)"));
    if (!self || path.isEmpty()) co_return;
    const auto stop = begin(QStringLiteral("正在读取日记…"), true);
    const auto report = reporter(stop, [](int done, int total) {
        return QStringLiteral("已排版 %1 / %2 篇").arg(number(done), number(total));
    });
    QFuture<Worked<int>> work =
        onWorker([diary = m_store.db()->path(), path, range, stop, report]() -> int {
            const DiaryRecords all = readDiary(diary, [&](int, int) { return !stop->load(); });
            if (stop->load()) return -1;
            const int count = bookEntryCount(all.entries, range);
            if (count == 0) return 0;
            return printBook(all.entries, all.summaries, range, path, report) ? count : -1;
        });
    const Worked<int> outcome = co_await work;
    if (!self) co_return;
    if (!outcome.value)
        end(QStringLiteral("打印失败：") + failureText(outcome.failure), true);
    else if (*outcome.value < 0)
        end(QStringLiteral("已取消打印，没有写入文件"));
    else if (*outcome.value == 0)
        end(QStringLiteral("%1 至 %2 没有日记")
                .arg(range.from.toString(Qt::ISODate), range.to.toString(Qt::ISODate)),
            true);
    else
        end(QStringLiteral("已把 %1 篇印成 PDF：%2")
                .arg(number(*outcome.value), QDir::toNativeSeparators(path)));
}

QCoro::Task<> ExportSection::_import()
{
    QPointer self(this);
    const QString path =
        QFileDialog::getOpenFileName(this, QStringLiteral("导入"), QDir::homePath(),
                                     QStringLiteral("日记导出 (*.json *.zip);;所有文件 (*)"));
    if (!self || path.isEmpty()) co_return;
    const auto stop = begin(QStringLiteral("正在读取 %1…").arg(QFileInfo(path).fileName()), false);
    QString result;
    bool failed = false;
    const auto out = std::make_shared<std::optional<ImportResult>>();
    QCoro::Task<> importing = importInto(
        m_store, path, [stop] { return stop->load(); }, out);
    try {
        co_await std::move(importing);
    } catch (const ImportCancelled&) {
        result = QStringLiteral("已取消导入，日记没有改变");
    } catch (const ImportError& e) {
        result = e.message;
        failed = true;
    } catch (const std::exception&) {
        result = QStringLiteral("导入失败：") + failureText(std::current_exception());
        failed = true;
    }
    if (!self) co_return;
    if (const std::optional<ImportResult>& imported = *out) {
        result = QStringLiteral("已导入 %1 篇").arg(number(imported->entries));
        if (imported->summaries > 0)
            result += QStringLiteral("、%1 篇总结").arg(number(imported->summaries));
        if (imported->alreadyHeld > 0)
            result += QStringLiteral("；%1 篇已在日记里，没有重复导入")
                          .arg(number(imported->alreadyHeld));
        if (imported->photosSkipped > 0)
            result += QStringLiteral("；跳过了 %1 张照片").arg(number(imported->photosSkipped));
    }
    end(result, failed);
}

QCoro::Task<> ExportSection::_restore()
{
    QPointer self(this);
    DiaryBackups* backups = m_store.backups();
    if (!backups) co_return;
    const QList<DiaryBackups::Copy> copies = co_await backups->copies(m_store.account());
    if (!self) co_return;
    if (copies.isEmpty()) {
        end(QStringLiteral("还没有备份：每天会自动备份一次"));
        co_return;
    }
    const std::optional<qsizetype> picked = pickCopy(copies);
    if (!self || !picked) co_return;
    const DiaryBackups::Copy chosen = copies.at(*picked);
    const bool sure = co_await confirm(this, QStringLiteral("从备份恢复"), kRestoreWarning,
                                       QStringLiteral("恢复"), ButtonKind::Filled);
    if (!self || !sure) co_return;
    begin(QStringLiteral("正在恢复…"), false);
    m_cancel->setEnabled(false); // a restore is one step
    std::exception_ptr failure;
    try {
        co_await m_store.restoreBackup(chosen.path);
    } catch (...) {
        failure = std::current_exception();
    }
    if (!self) co_return;
    if (failure)
        end(QStringLiteral("恢复失败，日记没有改变：") + failureText(failure), true);
    else
        end(QStringLiteral("已恢复 %1 的备份；恢复前的日记也留了一份备份")
                .arg(chosen.taken.toString(QStringLiteral("yyyy年M月d日 HH:mm"))));
}

void ExportSection::_openFolder()
{
    DiaryBackups* backups = m_store.backups();
    if (!backups) return;
    const QString folder = backups->folder(m_store.account());
    QDir().mkpath(folder);
    const auto mine = QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner;
    QFile::setPermissions(QFileInfo(folder).path(), mine);
    QFile::setPermissions(folder, mine);
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder)))
        end(QStringLiteral("备份在 %1").arg(QDir::toNativeSeparators(folder)));
}

} // namespace velloria
