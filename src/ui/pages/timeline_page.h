#pragma once

#include "core/model/models.h"
#include "ui/pages/search_panel.h"
#include "ui/pages/timeline_delegate.h"
#include "ui/pages/timeline_list.h"
#include "ui/pages/timeline_model.h"
#include "ui/widgets/navigator.h"

#include <QCoroTask>
#include <QTimer>
#include <QWidget>

#include <functional>

class QLabel;
class QLineEdit;
class QStackedWidget;

namespace velloria {

class OnThisDayCard;

class Button;
class DiaryStore;
class IconButton;
class SearchResultsModel;
class Spinner;
class TitleBar;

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
    // Opens the calendar at today's month.
    void openCalendar();
    // Brings `day`'s entries into view at the top, marks them and gives the first the keyboard.
    // False when the list shows none of them.
    bool showDay(QDate day);
    void refresh() { _refresh(); }
    void openSettings() { _openSettings(); }
    // Where the page opens entries, summaries and the settings: the home or the book that shows
    // it.
    void setNavigator(Navigator* navigator) { m_navigator = NavigatorHandle(navigator); }

    // Search, over the timeline (SearchPanel): the field under the title bar takes the keyboard
    // with its text selected; results show as the user types. Closing it shows the timeline
    // where it was. Nothing happens while the store has no search.
    void openSearch();
    void closeSearch();
    bool searchOpen() const { return m_search && m_search->isOpen(); }
    // What the search shows, for the page of the other layout when the window crosses the
    // width rule.
    struct SearchState {
        bool open = false;
        QString text;
    };
    SearchState searchState() const;
    void restoreSearch(const SearchState& state);
    QLineEdit* searchField() { return searchPanel()->field(); }
    TimelineList* resultsList() { return searchPanel()->resultsList(); }
    SearchResultsModel* results() { return searchPanel()->results(); }
    QLabel* searchSummary() { return searchPanel()->summary(); }

    static inline const QString kSyncFailed = QStringLiteral("同步失败，下拉重试");
    static inline const QString kCalendar = QStringLiteral("日历");
    // Where the day 那年今日 was put away is kept: the app's settings, never the diary.
    static inline const QString kOnThisDayClosedKey = QStringLiteral("timeline/onThisDayClosed");
    OnThisDayCard* onThisDay() const { return m_onThisDay; }
    // 那年今日 over the list while earlier years hold today's month and day and it was not put
    // away today; made the first time there is something to show. Read again as the diary
    // changes and at each new day.
    void refreshOnThisDay();
    static inline const QString kEmptyEmbedded = QStringLiteral("左页空空，点上方 ✎ 写第一篇");
    static inline const QString kEmpty = QStringLiteral("还没有日记，点右下角写一篇吧");

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    // The page from the top: the title bar with its actions, the search's field, the body (the
    // timeline, its empty sheet or the search's results), and the overlays above the body.
    TitleBar* buildTitleBar();
    QWidget* buildSyncState(QWidget* parent);
    QWidget* buildBody();
    QLabel* emptyNote();
    SearchPanel* searchPanel();
    bool firstIsCurrentAtTop() const;
    void buildOverlays();
    // The model follows the store; the page keeps the row under the eye where it is.
    void followModel();
    // Before the rows change: notes the row at the top of the view, where `rowAfter` will put
    // it (-1: find it by its key), and the current row.
    void holdPlace(std::function<int(int)> rowAfter);
    // After: puts them back, and shows the rows or the empty sheet.
    void rowsChanged();
    void showSyncState();
    // The timeline, its empty sheet, or the search results.
    void showBody();
    void showSearch();
    // Opens a search's result and marks `terms` on the page that shows it.
    void openFound(const TimelineItem& item, const QStringList& terms);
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
    OnThisDayCard* m_onThisDay = nullptr;
    QTimer m_newDay; // 那年今日 for the next day
    QWidget* m_onThisDayBox = nullptr;
    QLabel* m_empty = nullptr;
    QStackedWidget* m_syncState = nullptr;
    QLabel* m_syncDone = nullptr;
    QLabel* m_syncFailed = nullptr;
    Spinner* m_syncSpinner = nullptr;
    QWidget* m_pullIndicator = nullptr;
    Button* m_writeButton = nullptr;   // the floating "写一篇" of the narrow layout
    IconButton* m_writeIcon = nullptr; // the title bar's "写一篇" of the book
    IconButton* m_searchButton = nullptr;
    SearchPanel* m_search = nullptr;
    bool m_focusAwaitsRows = false; // takeFocus() found no rows: the list takes it when they come
    bool m_refreshing = false;
    static constexpr int kRowHeight = TimelineDelegate::kCardHeight + TimelineDelegate::kGap;
    bool m_holding = false;           // the rows are changing under a scrolled view
    bool m_firstStaysCurrent = false; // rows are coming above the first, current, at the top
    int m_anchorRow = -1;             // the row at its top, once they have changed
    QString m_anchorKey;
    int m_anchorTop = 0;
    int m_scrolled = 0;
    QString m_currentKey;
};

} // namespace velloria
