#include "ui/pages/timeline_page.h"

#include "core/model/clock.h"
#include "core/store/store.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/on_this_day_card.h"
#include "ui/pages/timeline_row.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QApplication>
#include <QDateTime>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QSettings>
#include <QStackedWidget>
#include <QVBoxLayout>

#include <algorithm>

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

TimelinePage::TimelinePage(DiaryStore& store, bool embedded, QWidget* parent)
    : QWidget(parent), m_store(store), m_embedded(embedded)
{
    setAutoFillBackground(true);
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(0, 0, 0, 0);
    page->setSpacing(0);
    page->addWidget(buildTitleBar());
    page->addWidget(buildBody(), 1);
    buildOverlays();
    followModel();
    refreshOnThisDay();
    m_newDay.setSingleShot(true);
    connect(&m_newDay, &QTimer::timeout, this, &TimelinePage::refreshOnThisDay);
    connect(&m_store, &DiaryStore::diaryChanged, this, &TimelinePage::refreshOnThisDay);
    connect(&m_store, &DiaryStore::entryChanged, this, &TimelinePage::refreshOnThisDay);
    // The day the calendar marked stays marked while the keyboard is on it.
    connect(m_list->selectionModel(), &QItemSelectionModel::currentChanged, this,
            [this](const QModelIndex& now) {
                if (!now.data(TimelineRow::DayMarkedRole).toBool()) m_model->markKeys({});
            });
}

TitleBar* TimelinePage::buildTitleBar()
{
    auto* title = new TitleBar(QStringLiteral("Velloria"), this);
    m_searchButton =
        new IconButton(icon::search, SearchPanel::kSearch, title, 22, IconStyle::Outlined);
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
    auto* calendar = new IconButton(icon::calendarMonth, kCalendar, title, 22, IconStyle::Outlined);
    connect(calendar, &QToolButton::clicked, this, [this] { openCalendar(); });
    title->addAction(calendar);
    title->addAction(buildSyncState(title));
    auto* gear =
        new IconButton(icon::settings, QStringLiteral("设置"), title, 22, IconStyle::Outlined);
    connect(gear, &QToolButton::clicked, this, [this] { _openSettings(); });
    title->addAction(gear);
    return title;
}

QWidget* TimelinePage::buildSyncState(QWidget* parent)
{
    // A spinner, a cloud with a check mark, or a struck-through cloud.
    m_syncState = new QStackedWidget(parent);
    m_syncState->setFixedSize(40, 40);
    auto* spinnerBox = new QWidget(m_syncState);
    m_syncSpinner = new Spinner(18, 2, spinnerBox);
    m_syncSpinner->move(11, 11);
    spinnerBox->setAccessibleName(QStringLiteral("正在同步"));
    const auto cloud = [&](char16_t glyph) {
        auto* label = new QLabel(QString(QChar(glyph)), m_syncState);
        label->setFont(paperTheme().iconFont(22));
        label->setAlignment(Qt::AlignCenter);
        sheet::set(label, [] { return sheet::glyph(ColorRole::Muted, IconStyle::Filled); });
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
    return m_syncState;
}

QWidget* TimelinePage::buildBody()
{
    m_body = new QStackedWidget(this);
    m_model = new TimelineModel(this);
    m_list = new TimelineList(m_body);
    m_list->setModel(m_model);
    m_list->setItemDelegate(new TimelineDelegate(m_list));
    m_list->setAccessibleName(QStringLiteral("日记列表"));
    connect(m_list, &TimelineList::opened, this,
            [this](int row) { _openItem(m_model->item(row)); });
    connect(m_list, &TimelineList::refreshRequested, this, [this] { _refresh(); });
    m_body->addWidget(m_list);
    return m_body;
}

void TimelinePage::refreshOnThisDay()
{
    const QDate today = velloria::today();
    // Read again a moment after midnight, for the new day.
    const QDateTime now = QDateTime::fromMSecsSinceEpoch(Clock::nowMicros() / 1000);
    m_newDay.start(std::clamp<qint64>(now.msecsTo(QDateTime(today.addDays(1), QTime(0, 0, 5))),
                                      1000, 24 * 3600 * 1000));
    QList<Entry> entries;
    if (!searchOpen() &&
        QSettings().value(kOnThisDayClosedKey).toString() != today.toString(Qt::ISODate)) {
        try {
            entries = m_store.onThisDay(today);
        } catch (const std::exception&) {
            // The diary cannot be read now: no card rather than a broken one.
        }
    }
    if (entries.isEmpty()) {
        if (m_onThisDayBox) m_onThisDayBox->hide();
        return;
    }
    if (!m_onThisDay) {
        QWidget* before = m_body->previousInFocusChain(); // the title bar's last, or the search's
        m_onThisDayBox = new QWidget(this);
        auto* box = new QVBoxLayout(m_onThisDayBox);
        box->setContentsMargins(TimelineDelegate::kSide, 4, TimelineDelegate::kSide, 8);
        m_onThisDay = new OnThisDayCard(m_onThisDayBox);
        box->addWidget(m_onThisDay);
        auto* column = static_cast<QVBoxLayout*>(layout());
        column->insertWidget(column->indexOf(m_body), m_onThisDayBox);
        connect(m_onThisDay, &OnThisDayCard::entryChosen, this,
                [this](const Entry& entry) { _openItem(TimelineItem::of(entry)); });
        connect(m_onThisDay, &OnThisDayCard::closedForToday, this, [this] {
            QSettings().setValue(kOnThisDayClosedKey, todayStr());
            const bool hadFocus = m_onThisDayBox->isAncestorOf(QApplication::focusWidget());
            m_onThisDayBox->hide();
            if (hadFocus) takeFocus();
        });
        QWidget::setTabOrder(before, m_onThisDay->closeButton());
    }
    m_onThisDay->setEntries(entries, today);
    // Tab goes as the page reads: the card's lines, then the list.
    QWidget::setTabOrder(m_onThisDay->lines().last(), m_list);
    m_onThisDayBox->show();
}

SearchPanel* TimelinePage::searchPanel()
{
    // Made at the first search: the first screen builds no field, results list or icons it
    // does not show.
    if (!m_search) {
        QWidget* before = m_body->previousInFocusChain(); // the title bar's last
        m_search = new SearchPanel(m_store, this);
        connect(m_search, &SearchPanel::bodyChanged, this, &TimelinePage::showBody);
        connect(m_search, &SearchPanel::closeRequested, this, &TimelinePage::closeSearch);
        connect(m_search, &SearchPanel::resultOpened, this, &TimelinePage::openFound);
        static_cast<QVBoxLayout*>(layout())->insertWidget(1, m_search); // under the title
        m_body->addWidget(m_search->resultsPage());
        // Tab goes as the page reads: the title bar, the field, what the body shows.
        QWidget::setTabOrder(before, m_search->field());
        QWidget::setTabOrder(m_search->field(), m_search->resultsList());
        QWidget::setTabOrder(m_search->resultsList(), m_list);
    }
    return m_search;
}

QLabel* TimelinePage::emptyNote()
{
    // Made when first shown: a diary with entries never lays out (nor shapes, nor finds a font
    // for the book's pencil in) a line it does not show.
    if (!m_empty) {
        m_empty = new QLabel(m_embedded ? kEmptyEmbedded : kEmpty, m_body);
        m_empty->setAlignment(Qt::AlignCenter);
        m_empty->setWordWrap(true);
        m_empty->setFont(paperTheme().font(TextStyle::BodyLarge));
        sheet::set(m_empty,
                   [] { return sheet::text(ColorRole::Muted) + QStringLiteral("padding: 24px;"); });
        m_body->addWidget(m_empty);
    }
    return m_empty;
}

void TimelinePage::buildOverlays()
{
    // The disc that comes down with a pull.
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
    if (m_embedded) return; // the book's "写一篇" is the title bar's pencil

    m_writeButton = new Button(QStringLiteral("写一篇"), ButtonKind::Filled, this);
    m_writeButton->setIcon(glyphIcon(icon::edit, ColorRole::OnAccent));
    m_writeButton->setFixedHeight(56);
    m_list->setBottomSpace(56 + 16);
    m_writeButton->addSheet([] { return QStringLiteral("QPushButton { border-radius: 16px; }"); });
    connect(m_writeButton, &QPushButton::clicked, this, [this] { _openNew(); });
}

void TimelinePage::followModel()
{
    // The model follows the store one row at a time; the page keeps the row under the eye in
    // its place and shows the rows or the empty sheet. The cloud follows the sync state alone.
    // Where the row at the top goes: after an insert, a removal (gone: -1) or a move.
    // New rows arriving above a view at its very top push its rows down: the keyboard's row, the
    // first, stays the first, under the eye (else its ring would slide out of sight, as a pull
    // after a sign-in brings the newest rows last).
    connect(m_model, &QAbstractItemModel::modelAboutToBeReset, this, [this] {
        m_firstStaysCurrent = firstIsCurrentAtTop();
        holdPlace([](int) { return -1; });
    });
    connect(m_model, &QAbstractItemModel::rowsAboutToBeInserted, this,
            [this](const QModelIndex&, int first, int last) {
                m_firstStaysCurrent = firstIsCurrentAtTop();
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

bool TimelinePage::firstIsCurrentAtTop() const
{
    return m_list->currentIndex().row() == 0 && m_list->verticalScrollBar()->value() <= 0;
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
    if (std::exchange(m_firstStaysCurrent, false) && m_model->rowCount() > 0 &&
        m_list->currentIndex().row() != 0)
        m_list->setCurrentIndex(m_model->index(0));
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
    const bool results = m_search && m_search->showsResults();
    QWidget* shown = m_list;
    if (results)
        shown = m_search->resultsPage();
    else if (m_model->rowCount() == 0)
        shown = emptyNote();
    m_body->setCurrentWidget(shown);
    if (m_writeButton) m_writeButton->setVisible(!results);
}

void TimelinePage::openSearch()
{
    if (!m_store.search()) return;
    showSearch();
    searchField()->setFocus(Qt::ShortcutFocusReason);
    searchField()->selectAll();
}

void TimelinePage::showSearch()
{
    searchPanel()->open();
    if (m_onThisDayBox) m_onThisDayBox->hide();
    m_searchButton->setEnabled(false); // open already: the field has the keyboard
}

TimelinePage::SearchState TimelinePage::searchState() const
{
    if (!m_search) return {};
    return {m_search->isOpen(), m_search->field()->text()};
}

void TimelinePage::restoreSearch(const SearchState& state)
{
    if (!state.open || !m_store.search()) return;
    searchPanel()->restore(state.text);
    m_searchButton->setEnabled(false);
}

void TimelinePage::closeSearch()
{
    if (!searchOpen()) return;
    m_search->close();
    m_searchButton->setEnabled(true);
    refreshOnThisDay();
    takeFocus();
}

void TimelinePage::openFound(const TimelineItem& item, const QStringList& terms)
{
    Navigator* navigator = m_navigator.get();
    if (!navigator) return;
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
        page->showFound(terms);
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

void TimelinePage::openCalendar()
{
    if (Navigator* navigator = m_navigator.get()) navigator->openCalendar(today());
}

bool TimelinePage::showDay(QDate day)
{
    if (searchOpen()) closeSearch();
    QStringList ids;
    try {
        ids = m_store.entryIdsOn(day);
    } catch (const std::exception&) {
        return false;
    }
    QSet<QString> keys;
    int first = -1;
    for (const QString& id : ids) {
        const QString key = QStringLiteral("entry-") + id;
        const int row = m_model->rowOfKey(key);
        if (row < 0) continue;
        keys.insert(key);
        if (first < 0 || row < first) first = row;
    }
    m_model->markKeys(keys);
    if (first < 0) return false;
    const QModelIndex index = m_model->index(first);
    m_list->setCurrentIndex(index);
    m_list->scrollTo(index, QAbstractItemView::PositionAtTop);
    m_list->setFocus(Qt::OtherFocusReason);
    return true;
}

void TimelinePage::takeFocus()
{
    if (searchOpen()) {
        m_search->takeFocus();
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
    // The entry begun last time and never saved comes back, its draft offered on the page.
    if (Navigator* navigator = m_navigator.get()) openNewEntry(*navigator, m_store);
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
