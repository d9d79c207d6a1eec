/*
 * Runs the diary search from a text field and keeps a separate page of results in step with it.
 * Typing restarts m_delay, whose timeout calls _search(); the answer fills the results model, and
 * the model's moreWanted leads to _moreResults() for the next page. m_run numbers the searches, so
 * that an answer arriving after the field has moved on is dropped. showState() derives the summary
 * line and the field's hint from the error, the model and the index's progress, and bodyChanged
 * tells the page to decide again what it shows.
 */
#include "ui/pages/search_panel.h"

#include "core/model/text.h"
#include "core/search/query.h"
#include "core/search/search.h"
#include "core/store/store.h"
#include "ui/pages/search_results_model.h"
#include "ui/pages/timeline_delegate.h"
#include "ui/pages/timeline_list.h"
#include "ui/pages/timeline_row.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QVBoxLayout>

namespace velloria {

SearchPanel::SearchPanel(DiaryStore& store, QWidget* page) : QWidget(page), m_store(store)
{
    hide();
    buildField();
    buildResultsPage();
    // The store may have no search. The field still works then, but nothing is found, because
    // _search() and _moreResults() return at once.
    if (DiarySearch* search = m_store.search()) {
        connect(search, &DiarySearch::buildProgressChanged, this, &SearchPanel::showState);
        // What the search finds follows the diary: a save, a pull, a build under way.
        connect(search, &DiarySearch::indexChanged, this, [this] {
            // While the delay runs, a search is already due and will see the changed index, so a
            // second one here would be wasted.
            if (showsResults() && !m_delay.isActive()) _search();
        });
    }
    showState();
}

void SearchPanel::buildField()
{
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(TimelineDelegate::kSide, 4, TimelineDelegate::kSide, 8);
    m_field = new QLineEdit(this);
    m_field->setAccessibleName(kSearch);
    m_field->setPlaceholderText(kSearchHint);
    m_field->setMinimumHeight(40);
    m_field->setTextMargins(4, 0, 4, 0);
    m_field->setFont(paperTheme().font(TextStyle::BodyLarge));
    m_field->addAction(glyphIcon(icon::search, ColorRole::Muted), QLineEdit::LeadingPosition);
    addClearButton(m_field);
    // The same filter watches the field and the results list; eventFilter() tells them apart by
    // the watched object.
    m_field->installEventFilter(this);
    row->addWidget(m_field);

    // Typing runs the search once the keys pause; an empty field shows the timeline again.
    m_delay.setSingleShot(true);
    m_delay.setTimerType(Qt::PreciseTimer);
    m_delay.setInterval(kSearchDelayMs);
    connect(&m_delay, &QTimer::timeout, this, [this] { _search(); });
    connect(m_field, &QLineEdit::textChanged, this, &SearchPanel::textChanged);
}

void SearchPanel::buildResultsPage()
{
    // The results page is a child of the page, not of this panel, so hiding the panel does not
    // hide it. The page has to react to bodyChanged and showsResults().
    m_resultsPage = new QWidget(parentWidget());
    auto* column = new QVBoxLayout(m_resultsPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_summary = new QLabel(m_resultsPage);
    m_summary->setFont(paperTheme().font(TextStyle::LabelLarge));
    sheet::setText(m_summary, ColorRole::Muted);
    m_summary->setContentsMargins(TimelineDelegate::kSide + 4, 0, TimelineDelegate::kSide, 0);
    m_summary->setWordWrap(true);
    m_summary->setTextFormat(Qt::PlainText); // it echoes what was typed
    // One line's height is kept while the summary is empty, so the list below does not jump when
    // text appears.
    m_summary->setMinimumHeight(QFontMetrics(m_summary->font()).height());
    column->addWidget(m_summary);
    m_results = new SearchResultsModel(this);
    m_resultsList = new TimelineList(m_resultsPage);
    m_resultsList->setModel(m_results);
    m_resultsList->setItemDelegate(new TimelineDelegate(m_resultsList));
    m_resultsList->setAccessibleName(QStringLiteral("搜索结果"));
    m_resultsList->installEventFilter(this);
    connect(m_resultsList, &TimelineList::opened, this, &SearchPanel::openResult);
    connect(m_results, &SearchResultsModel::moreWanted, this,
            [this](int offset) { _moreResults(offset); });
    column->addWidget(m_resultsList, 1);
}

bool SearchPanel::showsResults() const
{
    // A field holding nothing but spaces counts as empty, here as in textChanged() and restore().
    return m_open && !m_field->text().trimmed().isEmpty();
}

void SearchPanel::textChanged(const QString& text)
{
    if (!text.trimmed().isEmpty()) {
        // start() on a running timer begins the wait again: keys at 0, 100 and 200 ms give one
        // search, at 350 ms.
        m_delay.start();
        return;
    }
    m_delay.stop();
    // A search may still be awaiting its answer. Raising the number makes that answer stale, or it
    // would fill the list again after the field was emptied.
    ++m_run;
    m_results->clear();
    m_error.reset();
    showState();
    emit bodyChanged();
}

void SearchPanel::open()
{
    m_open = true;
    show();
    showState();
    emit bodyChanged();
}

void SearchPanel::restore(const QString& text)
{
    m_field->setText(text);
    open();
    // setText() may have started the delay through textChanged(). It is stopped because the search
    // runs right here, and would otherwise run twice. Blank text needs no search: textChanged()
    // has cleared the results.
    m_delay.stop();
    if (!text.trimmed().isEmpty()) _search();
}

void SearchPanel::close()
{
    // A second call emits nothing. The field's words and the results are left in place, which is
    // how open() can bring them back.
    if (!m_open) return;
    m_open = false;
    m_delay.stop();
    hide();
    emit bodyChanged(); // the timeline as it was: its rows, scroll and current row never changed
}

void SearchPanel::takeFocus()
{
    if (showsResults() && m_results->rowCount() > 0) {
        m_resultsList->setFocus(Qt::OtherFocusReason);
        if (!m_resultsList->currentIndex().isValid())
            m_resultsList->setCurrentIndex(m_results->index(0));
    } else {
        m_field->setFocus(Qt::OtherFocusReason);
    }
}

bool SearchPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == m_field) {
        if (key == Qt::Key_Escape) {
            emit closeRequested();
            return true;
        }
        // Down or Enter goes to the results, the first one current.
        if ((key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) &&
            m_results->rowCount() > 0 && showsResults()) {
            m_resultsList->setFocus(Qt::TabFocusReason);
            // Down returns to the row that was current, if there is one; Enter moves to the first
            // row regardless. Without results the key falls through to the field.
            if (!m_resultsList->currentIndex().isValid() || key != Qt::Key_Down)
                m_resultsList->setCurrentIndex(m_results->index(0));
            return true;
        }
    } else if (watched == m_resultsList && key == Qt::Key_Escape) {
        // Back to the field first; a second Esc closes the search.
        m_field->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> SearchPanel::_search()
{
    DiarySearch* search = m_store.search();
    if (!search) co_return;
    QPointer self(this);
    // Each call takes a new number and compares it after the wait. If search 4 is answered after
    // search 5 has begun, 4 no longer equals m_run and its results are discarded.
    const int run = ++m_run;
    const QString query = m_field->text();
    // Awaited straight into a local, outside any try (find() never throws): assigned inside a
    // try block, the awaited result crashed in its destructor when a stale answer was dropped
    // (g++ 12).
    const DiarySearch::Results results = co_await search->find(query, 0, kResultsPage);
    if (!self || run != m_run) co_return; // a newer search, or the field emptied
    // The key is read before show() replaces the rows, since the same row number may stand for
    // another entry afterwards.
    const QString current = m_resultsList->currentIndex().data(TimelineRow::KeyRole).toString();
    m_results->show(results);
    m_error = results.error;
    // The row the keyboard was on stays current when it is still found (the index changed).
    for (int row = 0; row < m_results->rowCount() && !current.isEmpty(); ++row)
        if (m_results->index(row).data(TimelineRow::KeyRole).toString() == current)
            m_resultsList->setCurrentIndex(m_results->index(row));
    showState();
    emit bodyChanged();
}

QCoro::Task<> SearchPanel::_moreResults(int offset)
{
    DiarySearch* search = m_store.search();
    if (!search) co_return;
    QPointer self(this);
    // The number is read but not raised: the next page belongs to the search already shown, and a
    // newer search makes it stale.
    const int run = m_run;
    // The query comes from the model, not the field, which may already hold newer words whose
    // search has not run. With an offset of 50, the second page of the rows on show is fetched.
    const QString query = m_results->query();
    const DiarySearch::Results results = co_await search->find(query, offset, kResultsPage);
    if (!self || run != m_run) co_return;
    m_results->append(results);
}

void SearchPanel::showState()
{
    // Here -1 stands for no build under way, while 0 already counts as one and is shown as 0%.
    const int progress = m_store.search() ? m_store.search()->buildProgress() : -1;
    const QString indexing = progress >= 0 ? kIndexing.arg(progress) : QString();
    m_field->setPlaceholderText(progress >= 0 ? indexing : kSearchHint);
    QString line;
    // An error outranks whatever count the model holds, and the progress is added to any of the
    // lines. A failed search at 40 reads "搜索出错，请稍后再试 · 正在建立索引 40%"; with no query, the progress
    // stands alone.
    if (m_error)
        line = kSearchFailed;
    else if (m_results->count() > 0)
        line = kFound.arg(formatCount(m_results->count()));
    else if (!m_results->query().trimmed().isEmpty())
        line = kNotFound.arg(isolated(m_results->query().trimmed()));
    // (no answer yet: nothing to say but how far the index is)
    if (!indexing.isEmpty())
        line += (line.isEmpty() ? QString() : QStringLiteral(" · ")) + indexing;
    m_summary->setText(line);
}

void SearchPanel::openResult(int row)
{
    // The terms are those of the search that found the row, so the words marked match the result
    // even if the field has changed since.
    emit resultOpened(m_results->item(row), searchTerms(m_results->query()));
}

} // namespace velloria
