#include "ui/pages/timeline_page.h"

#include "core/model/text.h"
#include "core/search/search.h"
#include "core/store/store.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/search_results_model.h"
#include "ui/pages/timeline_row.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QScrollBar>
#include <QStackedWidget>
#include <QTextLayout>
#include <QVBoxLayout>

namespace velloria {

namespace {

// The round disc that carries the refresh spinner down from the top of the list.
class PullIndicator : public QWidget {
public:
    static constexpr int kSize = 40;
    explicit PullIndicator(QWidget* parent) : QWidget(parent)
    {
        setFixedSize(kSize, kSize);
        setAttribute(Qt::WA_TransparentForMouseEvents);
        auto* spinner = new Spinner(24, 2.5, this);
        spinner->move((kSize - 24) / 2, (kSize - 24) / 2);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing);
        p.setPen(QPen(QColor(roleColor(ColorRole::Divider)), 1));
        p.setBrush(QColor(roleColor(ColorRole::Paper)));
        p.drawEllipse(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5));
    }
};

} // namespace

// --- TimelineDelegate --------------------------------------------------------------------

TimelineDelegate::TimelineDelegate(QObject* parent) : QStyledItemDelegate(parent)
{
    m_titleFont = paperTheme().font(TextStyle::TitleMedium);
    m_titleFont.setWeight(QFont::DemiBold);
    m_lineFont = paperTheme().font(TextStyle::BodyMedium);
    m_lineFont.setPixelSize(13);
    m_labelFont = paperTheme().font(TextStyle::LabelMedium);
    m_labelFont.setPixelSize(12);
}

QSize TimelineDelegate::sizeHint(const QStyleOptionViewItem& option, const QModelIndex&) const
{
    return QSize(option.rect.width(), kCardHeight + kGap);
}

void TimelineDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                             const QModelIndex& index) const
{
    const bool summary = index.data(TimelineRow::IsSummaryRole).toBool();
    const QRectF card = QRectF(option.rect.adjusted(kSide, 0, -kSide, -kGap));
    p->save();
    p->setRenderHint(QPainter::Antialiasing);

    // A flat card, its 1 px border inside its edge.
    const bool focused =
        (option.state & QStyle::State_HasFocus) && (option.state & QStyle::State_Active);
    const bool hovered = option.state & QStyle::State_MouseOver;
    QColor background(roleColor(summary ? ColorRole::Card : ColorRole::Paper));
    if (hovered) background = background.darker(103);
    p->setPen(QPen(QColor(focused ? roleColor(ColorRole::Accent) : roleColor(ColorRole::Divider)),
                   focused ? 2 : 1));
    p->setBrush(background);
    const double inset = focused ? 1 : 0.5;
    p->drawRoundedRect(card.adjusted(inset, inset, -inset, -inset), 8, 8);

    const QRectF text = card.adjusted(16, 12, -16, -12);
    double titleRight = text.right();
    const QString label = index.data(TimelineRow::TrailingRole).toString();
    if (!label.isEmpty()) {
        p->setFont(m_labelFont);
        p->setPen(QColor(roleColor(ColorRole::Accent)));
        const QFontMetricsF fm(m_labelFont);
        const double width = fm.horizontalAdvance(label);
        p->drawText(QRectF(text.right() - width, text.top(), width, text.height()),
                    Qt::AlignRight | Qt::AlignVCenter, label);
        titleRight -= width + 12;
    }

    const QFontMetricsF titleMetrics(m_titleFont);
    const QRectF titleBox(text.left(), text.top(), titleRight - text.left(), titleMetrics.height());
    p->setFont(m_titleFont);
    p->setPen(QColor(roleColor(ColorRole::Ink)));
    p->drawText(titleBox, Qt::AlignLeft | Qt::AlignVCenter,
                titleMetrics.elidedText(index.data(TimelineRow::TitleRole).toString(),
                                        Qt::ElideRight, titleBox.width()));

    const QFontMetricsF lineMetrics(m_lineFont);
    const QRectF lineBox(text.left(), text.bottom() - lineMetrics.height(),
                         titleRight - text.left(), lineMetrics.height());
    p->setFont(m_lineFont);
    p->setPen(QColor(roleColor(ColorRole::Muted)));
    const QString line = index.data(TimelineRow::SecondLineRole).toString();
    const QString shown = lineMetrics.elidedText(line, Qt::ElideRight, lineBox.width());
    const QVariantList marks = index.data(TimelineRow::MarksRole).toList();
    if (marks.isEmpty()) {
        p->drawText(lineBox, Qt::AlignLeft | Qt::AlignVCenter, shown);
    } else {
        // The words a search found, marked in ink on the highlighter's colour as far as the
        // line shows them.
        const qsizetype visible = shown == line ? line.size() : shown.size() - 1;
        QTextCharFormat marked;
        marked.setBackground(QColor(roleColor(ColorRole::Mark)));
        marked.setForeground(QColor(roleColor(ColorRole::Ink)));
        QList<QTextLayout::FormatRange> formats;
        for (const QVariant& mark : marks) {
            const QPoint m = mark.toPoint();
            const int end = int(std::min<qsizetype>(m.x() + m.y(), visible));
            if (end > m.x()) formats.append({m.x(), end - m.x(), marked});
        }
        QTextLayout layout(shown, m_lineFont, p->device());
        layout.setFormats(formats);
        layout.beginLayout();
        QTextLine row = layout.createLine();
        row.setLineWidth(lineBox.width());
        layout.endLayout();
        layout.draw(p,
                    QPointF(lineBox.left(), lineBox.top() + (lineBox.height() - row.height()) / 2));
    }
    p->restore();
}

// --- TimelineList ------------------------------------------------------------------------

TimelineList::TimelineList(QWidget* parent) : QListView(parent)
{
    setUniformItemSizes(true); // every card is as tall as the others: layout costs nothing
    setVerticalScrollMode(ScrollPerPixel);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(NoSelection);
    setFrameShape(QFrame::NoFrame);
    setMouseTracking(true);
    setAttribute(Qt::WA_Hover);
    viewport()->setAutoFillBackground(false);
    // A slim scroll bar in the paper's colours.
    setStyleSheet(QStringLiteral("QListView { background: transparent; }") +
                  sheet::slimScrollBar(10, 2, 32));
    verticalScrollBar()->setSingleStep(24);
    m_overscrollEnd.setSingleShot(true);
    m_overscrollEnd.setInterval(250);
    connect(&m_overscrollEnd, &QTimer::timeout, this, [this] {
        // The scroll gesture is over: a pull that fell short goes back.
        m_overscrollSpent = false;
        if (m_overscroll > 0) endPull(false);
    });
}

bool TimelineList::atTop() const
{
    return verticalScrollBar()->value() <= verticalScrollBar()->minimum();
}

void TimelineList::endPull(bool refresh)
{
    m_pulling = false;
    m_pull = 0;
    m_overscroll = 0;
    emit pulled(0);
    if (refresh) emit refreshRequested();
}

void TimelineList::mousePressEvent(QMouseEvent* event)
{
    QListView::mousePressEvent(event);
    if (event->button() != Qt::LeftButton) return;
    m_pressPos = event->position().toPoint();
    m_pressRow = indexAt(m_pressPos).row();
    m_moved = false;
    m_pulling = false;
}

void TimelineList::mouseMoveEvent(QMouseEvent* event)
{
    if (!(event->buttons() & Qt::LeftButton)) {
        QListView::mouseMoveEvent(event); // hover
        return;
    }
    const QPoint delta = event->position().toPoint() - m_pressPos;
    if (!m_moved && delta.manhattanLength() > 6) m_moved = true;
    if (!m_pulling && m_moved && delta.y() > 0 && atTop()) m_pulling = true;
    if (m_pulling) {
        m_pull = std::max(0, delta.y());
        emit pulled(m_pull);
    }
}

void TimelineList::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() != Qt::LeftButton) return;
    if (m_pulling) {
        endPull(m_pull >= kPullThreshold);
        return;
    }
    const int row = indexAt(event->position().toPoint()).row();
    if (!m_moved && row >= 0 && row == m_pressRow) emit opened(row);
}

void TimelineList::wheelEvent(QWheelEvent* event)
{
    // A touchpad reports pixels; a wheel reports notches of 120, each worth about 40 pixels.
    const int dy =
        !event->pixelDelta().isNull() ? event->pixelDelta().y() : event->angleDelta().y() / 3;
    if (dy > 0 && atTop()) {
        event->accept();
        m_overscrollEnd.start();
        if (m_overscrollSpent) return; // the rest of a gesture that has refreshed already
        m_overscroll += dy;
        if (m_overscroll >= kPullThreshold) {
            m_overscrollSpent = true;
            endPull(true);
        } else {
            emit pulled(m_overscroll);
        }
        return;
    }
    if (m_overscroll > 0) endPull(false);
    QListView::wheelEvent(event);
}

void TimelineList::keyPressEvent(QKeyEvent* event)
{
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Space:
        if (currentIndex().isValid()) {
            emit opened(currentIndex().row());
            return;
        }
        break;
    default:
        break;
    }
    QListView::keyPressEvent(event);
}

// --- TimelinePage ------------------------------------------------------------------------

TimelinePage::TimelinePage(DiaryStore& store, bool embedded, QWidget* parent)
    : QWidget(parent), m_store(store), m_embedded(embedded)
{
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);

    auto* title = new TitleBar(QStringLiteral("Velloria"), this);
    m_searchButton = new IconButton(icon::search, kSearch, title, 22, IconStyle::Outlined);
    connect(m_searchButton, &QToolButton::clicked, this, [this] { openSearch(); });
    m_searchButton->setVisible(m_store.search() != nullptr);
    title->addAction(m_searchButton);
    if (m_embedded) {
        auto* write =
            new IconButton(icon::edit, QStringLiteral("写一篇"), title, 22, IconStyle::Outlined);
        connect(write, &QToolButton::clicked, this, [this] { _openNew(); });
        title->addAction(write);
        m_writeIcon = write;
    }
    // The sync state: a spinner, a cloud with a check mark, or a struck-through cloud.
    m_syncState = new QStackedWidget(title);
    m_syncState->setFixedSize(40, 40);
    auto* spinnerBox = new QWidget(m_syncState);
    m_syncSpinner = new Spinner(18, 2, spinnerBox);
    m_syncSpinner->move(11, 11);
    spinnerBox->setAccessibleName(QStringLiteral("正在同步"));
    const auto cloud = [&](char16_t glyph) {
        auto* label = new QLabel(QString(QChar(glyph)), m_syncState);
        label->setFont(paperTheme().iconFont(22));
        label->setAlignment(Qt::AlignCenter);
        label->setStyleSheet(sheet::text(ColorRole::Muted));
        return label;
    };
    m_syncDone = cloud(icon::cloudDone);
    m_syncDone->setAccessibleName(QStringLiteral("已同步"));
    m_syncFailed = cloud(icon::cloudOff);
    m_syncFailed->setToolTip(kSyncFailed);
    m_syncFailed->setAccessibleName(kSyncFailed);
    m_syncState->addWidget(spinnerBox);
    m_syncState->addWidget(m_syncDone);
    m_syncState->addWidget(m_syncFailed);
    title->addAction(m_syncState);
    auto* gear =
        new IconButton(icon::settings, QStringLiteral("设置"), title, 22, IconStyle::Outlined);
    connect(gear, &QToolButton::clicked, this, [this] { _openSettings(); });
    title->addAction(gear);
    page->addWidget(title);
    page->addWidget(buildSearch());

    m_body = new QStackedWidget(this);
    m_model = new TimelineModel(this);
    m_list = new TimelineList(m_body);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new TimelineDelegate(m_list));
    m_list->setAccessibleName(QStringLiteral("日记列表"));
    connect(m_list, &TimelineList::opened, this,
            [this](int row) { _openItem(m_model->item(row)); });
    connect(m_list, &TimelineList::refreshRequested, this, [this] { _refresh(); });
    m_empty = new QLabel(m_embedded ? kEmptyEmbedded : kEmpty, m_body);
    m_empty->setAlignment(Qt::AlignCenter);
    m_empty->setWordWrap(true);
    m_empty->setFont(paperTheme().font(TextStyle::BodyLarge));
    m_empty->setStyleSheet(sheet::text(ColorRole::Muted) + QStringLiteral("padding: 24px;"));
    m_body->addWidget(m_list);
    m_body->addWidget(m_empty);
    m_body->addWidget(m_resultsPage);
    page->addWidget(m_body, 1);

    m_pullIndicator = new PullIndicator(this);
    m_pullIndicator->hide();
    connect(m_list, &TimelineList::pulled, this, [this](int distance) {
        if (m_refreshing) return;
        m_pullIndicator->setVisible(distance > 0);
        const int travel = std::min(distance, int(TimelineList::kPullThreshold));
        m_pullIndicator->move((width() - PullIndicator::kSize) / 2,
                              m_body->y() - PullIndicator::kSize + travel);
        m_pullIndicator->raise();
    });

    if (!m_embedded) {
        m_writeButton = new Button(QStringLiteral("写一篇"), ButtonKind::Filled, this);
        m_writeButton->setIcon(glyphIcon(icon::edit, paperTheme().scheme.onPrimary, 20));
        m_writeButton->setFixedHeight(56);
        m_list->setBottomSpace(56 + 16);
        m_writeButton->setStyleSheet(m_writeButton->styleSheet() +
                                     QStringLiteral("QPushButton { border-radius: 16px; }"));
        connect(m_writeButton, &QPushButton::clicked, this, [this] { _openNew(); });
    }

    // The model follows the store one row at a time; the page keeps the row under the eye in
    // its place and shows the rows or the empty sheet. The cloud follows the sync state alone.
    // Where the row at the top goes: after an insert, a removal (gone: -1) or a move.
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this,
            [this] { holdPlace([](int) { return -1; }); });
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) {
                holdPlace([=](int row) { return row >= first ? row + last - first + 1 : row; });
            });
    connect(m_model, &QAbstractItemModel::rowsAboutToBeRemoved, this,
            [this](const QModelIndex&, int first, int last) {
                holdPlace([=](int row) {
                    return row > last ? row - (last - first + 1) : (row >= first ? -1 : row);
                });
            });
    connect(m_model, &QAbstractItemModel::rowsAboutToBeMoved, this,
            [this](const QModelIndex&, int from, int, const QModelIndex&, int before) {
                const int to = before > from ? before - 1 : before; // its row after the move
                holdPlace([=](int row) {
                    if (row == from) return to;
                    const int left = row > from ? row - 1 : row;
                    return left >= to ? left + 1 : left;
                });
            });
    connect(m_model, &QAbstractItemModel::modelReset, this, &TimelinePage::rowsChanged);
    connect(m_model, &QAbstractItemModel::rowsInserted, this, &TimelinePage::rowsChanged);
    connect(m_model, &QAbstractItemModel::rowsRemoved, this, &TimelinePage::rowsChanged);
    connect(m_model, &QAbstractItemModel::rowsMoved, this, &TimelinePage::rowsChanged);
    connect(&m_store, &DiaryStore::syncStateChanged, this, &TimelinePage::showSyncState);
    m_model->follow(m_store);
    showSyncState();
    rowsChanged();
}

void TimelinePage::holdPlace(std::function<int(int)> rowAfter)
{
    // The row at the top of the view stays where it is, unless the view is at the very top:
    // there a new row arriving above is what the user wants to see. A reset keeps only keys.
    m_anchorRow = -1;
    m_anchorKey.clear();
    m_currentKey = m_list->currentIndex().data(TimelineRow::KeyRole).toString();
    m_scrolled = m_list->verticalScrollBar()->value();
    if (m_scrolled <= 0) return;
    // Every card is as tall as the others: the rows' places are known without asking the view,
    // which is itself busy with the change.
    const int top = m_scrolled / kRowHeight;
    if (top >= m_model->rowCount()) return;
    m_anchorRow = rowAfter(top);
    if (m_anchorRow < 0) m_anchorKey = m_model->index(top).data(TimelineRow::KeyRole).toString();
    m_anchorTop = top * kRowHeight - m_scrolled;
    m_holding = true;
}

void TimelinePage::rowsChanged()
{
    const bool wasReset = !m_currentKey.isEmpty() && !m_list->currentIndex().isValid();
    if (wasReset) { // a reset forgets the current row: found again by its key
        const int row = m_model->rowOfKey(m_currentKey);
        if (row >= 0)
            m_list->selectionModel()->setCurrentIndex(m_model->index(row),
                                                      QItemSelectionModel::NoUpdate);
    }
    m_currentKey.clear();
    if (std::exchange(m_holding, false)) {
        m_list->doItemsLayout();
        const int row = m_anchorRow >= 0 ? m_anchorRow : m_model->rowOfKey(m_anchorKey);
        // A row that went away leaves the view where it was.
        m_list->verticalScrollBar()->setValue(row < 0 ? m_scrolled
                                                      : row * kRowHeight - m_anchorTop);
    }

    const bool empty = m_model->rowCount() == 0;
    showBody();
    placeOverlays();
    // The keyboard given to "写一篇" while the list was empty (a sign-in before the first pull)
    // moves to the rows when they come, unless the user has taken it elsewhere.
    if (!empty && std::exchange(m_focusAwaitsRows, false)) {
        QWidget* focus = QApplication::focusWidget();
        if (!focus || focus == m_writeIcon || focus == m_writeButton) takeFocus();
    }
}

void TimelinePage::showBody()
{
    QWidget* shown = m_model->rowCount() == 0 ? static_cast<QWidget*>(m_empty) : m_list;
    if (m_searchOpen && !m_searchField->text().trimmed().isEmpty()) shown = m_resultsPage;
    m_body->setCurrentWidget(shown);
    if (m_writeButton) m_writeButton->setVisible(shown != m_resultsPage);
}

QWidget* TimelinePage::buildSearch()
{
    m_searchBar = new QWidget(this);
    m_searchBar->hide();
    auto* row = new QHBoxLayout(m_searchBar);
    row->setContentsMargins(TimelineDelegate::kSide, 4, TimelineDelegate::kSide, 8);
    m_searchField = new QLineEdit(m_searchBar);
    m_searchField->setAccessibleName(kSearch);
    m_searchField->setPlaceholderText(kSearchHint);
    m_searchField->setClearButtonEnabled(true);
    m_searchField->setMinimumHeight(40);
    m_searchField->setTextMargins(4, 0, 4, 0);
    m_searchField->setFont(paperTheme().font(TextStyle::BodyLarge));
    m_searchField->addAction(glyphIcon(icon::search, roleColor(ColorRole::Muted), 20),
                             QLineEdit::LeadingPosition);
    m_searchField->installEventFilter(this);
    row->addWidget(m_searchField);

    // Typing runs the search once the keys pause; an empty field shows the timeline again.
    m_searchDelay.setSingleShot(true);
    m_searchDelay.setTimerType(Qt::PreciseTimer);
    m_searchDelay.setInterval(kSearchDelayMs);
    connect(&m_searchDelay, &QTimer::timeout, this, [this] { _search(); });
    connect(m_searchField, &QLineEdit::textChanged, this, [this](const QString& text) {
        if (text.trimmed().isEmpty()) {
            m_searchDelay.stop();
            ++m_searchRun;
            m_results->clear();
            m_searchError.reset();
            showSearchState();
            showBody();
            return;
        }
        m_searchDelay.start();
    });

    m_resultsPage = new QWidget(this);
    auto* column = new QVBoxLayout(m_resultsPage);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(6);
    m_searchSummary = new QLabel(m_resultsPage);
    m_searchSummary->setFont(paperTheme().font(TextStyle::LabelLarge));
    m_searchSummary->setStyleSheet(sheet::text(ColorRole::Muted));
    m_searchSummary->setContentsMargins(TimelineDelegate::kSide + 4, 0, TimelineDelegate::kSide, 0);
    m_searchSummary->setWordWrap(true);
    m_searchSummary->setTextFormat(Qt::PlainText); // it echoes what was typed
    m_searchSummary->setMinimumHeight(QFontMetrics(m_searchSummary->font()).height());
    column->addWidget(m_searchSummary);
    m_results = new SearchResultsModel(this);
    m_resultsList = new TimelineList(m_resultsPage);
    m_resultsList->setModel(m_results);
    m_resultsList->setItemDelegate(new TimelineDelegate(m_resultsList));
    m_resultsList->setAccessibleName(QStringLiteral("搜索结果"));
    m_resultsList->installEventFilter(this);
    connect(m_resultsList, &TimelineList::opened, this, &TimelinePage::_openResult);
    connect(m_results, &SearchResultsModel::moreWanted, this,
            [this](int offset) { _moreResults(offset); });
    column->addWidget(m_resultsList, 1);

    if (DiarySearch* search = m_store.search()) {
        connect(search, &DiarySearch::buildProgressChanged, this, &TimelinePage::showSearchState);
        // What the search finds follows the diary: a save, a pull, a build under way.
        connect(search, &DiarySearch::indexChanged, this, [this] {
            if (m_searchOpen && !m_searchField->text().trimmed().isEmpty() &&
                !m_searchDelay.isActive())
                _search();
        });
    }
    showSearchState();
    return m_searchBar;
}

void TimelinePage::openSearch()
{
    if (!m_store.search()) return;
    showSearchBar();
    m_searchField->setFocus(Qt::ShortcutFocusReason);
    m_searchField->selectAll();
}

void TimelinePage::showSearchBar()
{
    m_searchOpen = true;
    m_searchBar->show();
    m_searchButton->setEnabled(false); // open already: the field has the keyboard
    showSearchState();
    showBody();
}

TimelinePage::SearchState TimelinePage::searchState() const
{
    return {m_searchOpen, m_searchField->text()};
}

void TimelinePage::restoreSearch(const SearchState& state)
{
    if (!state.open || !m_store.search()) return;
    m_searchField->setText(state.text);
    showSearchBar();
    m_searchDelay.stop(); // shown again at once, not after a pause
    if (!state.text.trimmed().isEmpty()) _search();
}

void TimelinePage::closeSearch()
{
    if (!m_searchOpen) return;
    m_searchOpen = false;
    m_searchDelay.stop();
    m_searchBar->hide();
    m_searchButton->setEnabled(true);
    showBody(); // the timeline as it was: its rows, scroll and current row never changed
    takeFocus();
}

bool TimelinePage::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return QWidget::eventFilter(watched, event);
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (watched == m_searchField) {
        if (key == Qt::Key_Escape) {
            closeSearch();
            return true;
        }
        // Down or Enter goes to the results, the first one current.
        if ((key == Qt::Key_Down || key == Qt::Key_Return || key == Qt::Key_Enter) &&
            m_results->rowCount() > 0 && m_body->currentWidget() == m_resultsPage) {
            m_resultsList->setFocus(Qt::TabFocusReason);
            if (!m_resultsList->currentIndex().isValid() || key != Qt::Key_Down)
                m_resultsList->setCurrentIndex(m_results->index(0));
            return true;
        }
    } else if (watched == m_resultsList && key == Qt::Key_Escape) {
        // Back to the field first; a second Esc closes the search.
        m_searchField->setFocus(Qt::ShortcutFocusReason);
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

QCoro::Task<> TimelinePage::_search()
{
    DiarySearch* search = m_store.search();
    if (!search) co_return;
    QPointer self(this);
    const int run = ++m_searchRun;
    const QString query = m_searchField->text();
    // Awaited straight into a local, outside any try (find() never throws): assigned inside a
    // try block, the awaited result crashed in its destructor when a stale answer was dropped
    // (g++ 12).
    const DiarySearch::Results results = co_await search->find(query, 0, kResultsPage);
    if (!self || run != m_searchRun) co_return; // a newer search, or the field emptied
    const QString current = m_resultsList->currentIndex().data(TimelineRow::KeyRole).toString();
    m_results->show(results);
    m_searchError = results.error;
    // The row the keyboard was on stays current when it is still found (the index changed).
    for (int row = 0; row < m_results->rowCount() && !current.isEmpty(); ++row)
        if (m_results->index(row).data(TimelineRow::KeyRole).toString() == current)
            m_resultsList->setCurrentIndex(m_results->index(row));
    showSearchState();
    showBody();
}

QCoro::Task<> TimelinePage::_moreResults(int offset)
{
    DiarySearch* search = m_store.search();
    if (!search) co_return;
    QPointer self(this);
    const int run = m_searchRun;
    const QString query = m_results->query();
    const DiarySearch::Results results = co_await search->find(query, offset, kResultsPage);
    if (!self || run != m_searchRun) co_return;
    m_results->append(results);
}

void TimelinePage::showSearchState()
{
    const int progress = m_store.search() ? m_store.search()->buildProgress() : -1;
    const QString indexing = progress >= 0 ? kIndexing.arg(progress) : QString();
    m_searchField->setPlaceholderText(progress >= 0 ? indexing : kSearchHint);
    QString line;
    if (m_searchError)
        line = kSearchFailed;
    else if (m_results->count() > 0)
        line = kFound.arg(QLocale(QLocale::Chinese).toString(m_results->count()));
    else if (!m_results->query().trimmed().isEmpty())
        line = kNotFound.arg(isolated(m_results->query().trimmed()));
    // (no answer yet: nothing to say but how far the index is)
    if (!indexing.isEmpty())
        line += (line.isEmpty() ? QString() : QStringLiteral(" · ")) + indexing;
    m_searchSummary->setText(line);
}

void TimelinePage::_openResult(int row)
{
    Navigator* navigator = m_navigator.get();
    if (!navigator) return;
    const TimelineItem item = m_results->item(row);
    navigator->openItem(item, false);
    // The page that opened shows where the words are.
    DiaryPage* page = navigator->openPage();
    if (!page) return;
    const OpenPage open = page->openPage();
    const Entry* e = item.entry();
    const Summary* s = item.summary();
    if ((e && open.kind == OpenPage::Kind::Entry && open.entryId == e->id) ||
        (s && open.kind == OpenPage::Kind::Summary && open.periodType == s->periodType &&
         open.periodKey == s->periodKey))
        page->showFound(searchTerms(m_results->query()));
}

void TimelinePage::showSyncState()
{
    if (m_store.syncing())
        m_syncState->setCurrentIndex(0);
    else
        m_syncState->setCurrentWidget(m_store.lastError() ? m_syncFailed : m_syncDone);
}

void TimelinePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    placeOverlays();
}

void TimelinePage::placeOverlays()
{
    if (m_writeButton) {
        const QSize size = m_writeButton->sizeHint().expandedTo(QSize(120, 56));
        m_writeButton->setGeometry(width() - size.width() - 16, height() - size.height() - 16,
                                   size.width(), size.height());
        m_writeButton->raise();
    }
    if (m_refreshing) {
        m_pullIndicator->move((width() - PullIndicator::kSize) / 2, m_body->y() + 16);
        m_pullIndicator->raise();
    }
}

void TimelinePage::takeFocus()
{
    if (m_searchOpen) { // the results, or the field while there are none
        if (m_body->currentWidget() == m_resultsPage && m_results->rowCount() > 0) {
            m_resultsList->setFocus(Qt::OtherFocusReason);
            if (!m_resultsList->currentIndex().isValid())
                m_resultsList->setCurrentIndex(m_results->index(0));
        } else {
            m_searchField->setFocus(Qt::OtherFocusReason);
        }
        return;
    }
    if (m_body->currentWidget() == m_list) {
        m_list->setFocus(Qt::OtherFocusReason);
        if (!m_list->currentIndex().isValid() && m_model->rowCount() > 0)
            m_list->setCurrentIndex(m_model->index(0));
        return;
    }
    m_focusAwaitsRows = true;
    if (m_writeIcon)
        m_writeIcon->setFocus(Qt::OtherFocusReason);
    else if (m_writeButton)
        m_writeButton->setFocus(Qt::OtherFocusReason);
}

void TimelinePage::_openNew()
{
    Navigator* navigator = m_navigator.get();
    if (!navigator) return;
    // The entry begun last time and never saved comes back, its draft offered on the page. A
    // page still open keeps its typing first, so that its draft is the one found.
    if (auto* open = qobject_cast<EntryPage*>(navigator->openPage())) open->keepDraft();
    Entry entry = Entry::empty(todayStr());
    if (const auto draft = m_store.drafts().newEntryDraft(m_store.account())) {
        entry = Entry::empty(draft->entryDate);
        entry.id = draft->entryId;
        entry.createdAt = draft->createdAt;
    }
    navigator->openItem(TimelineItem::of(entry), true);
    // A new entry is for writing: the caret waits in its field.
    if (auto* page = qobject_cast<EntryPage*>(navigator->openPage());
        page && page->entry().id == entry.id)
        page->textField()->setFocus(Qt::ShortcutFocusReason);
}

void TimelinePage::_openItem(const TimelineItem& item)
{
    if (Navigator* navigator = m_navigator.get()) navigator->openItem(item, false);
}

void TimelinePage::_openSettings()
{
    if (Navigator* navigator = m_navigator.get()) navigator->openSettings();
}

QCoro::Task<> TimelinePage::_refresh()
{
    if (m_refreshing) co_return;
    QPointer self(this);
    m_refreshing = true;
    m_pullIndicator->show();
    placeOverlays();
    try {
        co_await m_store.syncNow();
    } catch (...) {
        // Only a sign-out after a refused sync fails here; the app root shows the sign-in page.
    }
    if (!self) co_return;
    m_refreshing = false;
    m_pullIndicator->hide();
}

} // namespace velloria
