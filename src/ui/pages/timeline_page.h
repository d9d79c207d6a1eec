#pragma once

#include "core/model/models.h"
#include "ui/pages/timeline_model.h"
#include "ui/widgets/navigator.h"

#include <QCoroTask>
#include <QListView>
#include <QStyledItemDelegate>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace velloria {

class Button;
class DiaryStore;
class IconButton;
class SearchResultsModel;
class Spinner;

// Paints a timeline row as a card: title, second line, the summary's label. One delegate paints
// every row, so a row costs nothing until it scrolls into view.
class TimelineDelegate : public QStyledItemDelegate {
    Q_OBJECT
public:
    static constexpr int kCardHeight = 68;
    static constexpr int kGap = 10; // between consecutive cards
    static constexpr int kSide = 16;

    explicit TimelineDelegate(QObject* parent = nullptr);
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    QFont m_titleFont, m_lineFont, m_labelFont;
};

// The list of the timeline, pulled down past its top to refresh: by dragging it with the mouse
// or by scrolling on past the top with a touchpad or wheel. A row opens on a click, or on Enter
// or Space when it is the current row.
class TimelineList : public QListView {
    Q_OBJECT
public:
    // How far a pull must go before letting go refreshes.
    static constexpr int kPullThreshold = 72;

    explicit TimelineList(QWidget* parent = nullptr);
    // Room below the last row (for the floating "写一篇"), which the rows never go under.
    void setBottomSpace(int pixels) { setViewportMargins(0, 0, 0, pixels); }

signals:
    void opened(int row);
    // The pull so far, in pixels; 0 when it ends.
    void pulled(int distance);
    void refreshRequested();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool atTop() const;
    void endPull(bool refresh);

    QPoint m_pressPos;
    int m_pressRow = -1;
    bool m_moved = false;
    bool m_pulling = false;
    int m_pull = 0;
    // Scrolling on past the top: the distance gathered, and whether this gesture has refreshed.
    int m_overscroll = 0;
    bool m_overscrollSpent = false;
    QTimer m_overscrollEnd;
};

// The whole diary, entries and summaries, newest first. In a narrow window it is the home; in the
// book (`embedded`) it is the left page. Either way it asks its navigator (the narrow home, or
// the book) to open pages.
class TimelinePage : public QWidget {
    Q_OBJECT
public:
    TimelinePage(DiaryStore& store, bool embedded, QWidget* parent = nullptr);

    TimelineList* list() const { return m_list; }
    TimelineModel* model() const { return m_model; }
    // The pull-to-refresh spinner is showing.
    bool refreshing() const { return m_refreshing; }
    // Gives the keyboard to the list, or to "写一篇" while the diary is empty.
    void takeFocus();
    // The window's commands (its menu and their shortcuts): begin an entry, sync as a pull
    // does, open the settings.
    void writeNew() { _openNew(); }
    void refresh() { _refresh(); }
    void openSettings() { _openSettings(); }
    // Where the page opens entries, summaries and the settings: the home or the book that shows
    // it.
    void setNavigator(Navigator* navigator) { m_navigator = NavigatorHandle(navigator); }

    // Search, over the timeline: the field under the title bar takes the keyboard with its text
    // selected; results show as the user types. Closing it shows the timeline where it was.
    // Nothing happens while the store has no search.
    void openSearch();
    void closeSearch();
    bool searchOpen() const { return m_searchOpen; }
    // What the search shows, for the page of the other layout when the window crosses the
    // width rule.
    struct SearchState {
        bool open = false;
        QString text;
    };
    SearchState searchState() const;
    void restoreSearch(const SearchState& state);
    QLineEdit* searchField() const { return m_searchField; }
    TimelineList* resultsList() const { return m_resultsList; }
    SearchResultsModel* results() const { return m_results; }
    // "找到 N 篇", "没有找到「…」" (the words typed, isolated), with the index's progress while it
    // is built.
    QLabel* searchSummary() const { return m_searchSummary; }

    static inline const QString kSyncFailed = QStringLiteral("同步失败，下拉重试");
    static inline const QString kEmptyEmbedded = QStringLiteral("左页空空，点上方 ✎ 写第一篇");
    static inline const QString kEmpty = QStringLiteral("还没有日记，点右下角写一篇吧");
    static inline const QString kSearch = QStringLiteral("搜索");
    static inline const QString kSearchHint = QStringLiteral("搜索日记和总结");
    static inline const QString kFound = QStringLiteral("找到 %1 篇");
    static inline const QString kNotFound = QStringLiteral("没有找到「%1」");
    static inline const QString kIndexing = QStringLiteral("正在建立索引 %1%");
    static inline const QString kSearchFailed = QStringLiteral("搜索出错，请稍后再试");
    // Typing waits this long for the next key before the search runs.
    static constexpr int kSearchDelayMs = 150;
    // Results asked for at a time: a page, then more as the list scrolls to its end.
    static constexpr int kResultsPage = 50;

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // Before the rows change: notes the row at the top of the view, where `rowAfter` will put
    // it (-1: find it by its key), and the current row.
    void holdPlace(std::function<int(int)> rowAfter);
    // After: puts them back, and shows the rows or the empty sheet.
    void rowsChanged();
    void showSyncState();
    // The timeline, its empty sheet, or the search results.
    void showBody();
    QWidget* buildSearch();
    void showSearchBar();
    QCoro::Task<> _search();
    QCoro::Task<> _moreResults(int offset);
    // The line above the results and the field's hint.
    void showSearchState();
    void _openResult(int row);
    void placeOverlays();
    void _openNew();
    void _openItem(const TimelineItem& item);
    void _openSettings();
    QCoro::Task<> _refresh();

    DiaryStore& m_store;
    const bool m_embedded;
    NavigatorHandle m_navigator;
    TimelineModel* m_model = nullptr;
    TimelineList* m_list = nullptr;
    QStackedWidget* m_body = nullptr;
    QLabel* m_empty = nullptr;
    QStackedWidget* m_syncState = nullptr;
    QLabel* m_syncDone = nullptr;
    QLabel* m_syncFailed = nullptr;
    Spinner* m_syncSpinner = nullptr;
    QWidget* m_pullIndicator = nullptr;
    Button* m_writeButton = nullptr;   // the floating "写一篇" of the narrow layout
    IconButton* m_writeIcon = nullptr; // the title bar's "写一篇" of the book
    bool m_focusAwaitsRows = false; // takeFocus() found no rows: the list takes it when they come
    bool m_refreshing = false;
    static constexpr int kRowHeight = TimelineDelegate::kCardHeight + TimelineDelegate::kGap;
    bool m_holding = false; // the rows are changing under a scrolled view
    int m_anchorRow = -1;   // the row at its top, once they have changed
    QString m_anchorKey;
    int m_anchorTop = 0;
    int m_scrolled = 0;
    QString m_currentKey;

    IconButton* m_searchButton = nullptr;
    QWidget* m_searchBar = nullptr;
    QLineEdit* m_searchField = nullptr;
    QWidget* m_resultsPage = nullptr;
    QLabel* m_searchSummary = nullptr;
    TimelineList* m_resultsList = nullptr;
    SearchResultsModel* m_results = nullptr;
    QTimer m_searchDelay;
    bool m_searchOpen = false;
    int m_searchRun = 0; // the search asked for last: an answer to an older one is dropped
    std::optional<QString> m_searchError;
};

} // namespace velloria
