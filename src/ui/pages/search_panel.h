#pragma once

#include "core/model/models.h"

#include <QCoroTask>
#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <optional>

class QLabel;
class QLineEdit;

namespace velloria {

class DiaryStore;
class SearchResultsModel;
class TimelineList;

// The search over the timeline: the panel is the field under the title bar, and it fills the
// page of results (resultsPage()) that the timeline page shows in the timeline's place while
// the field holds words. Results show as the user types, a page at a time as the list scrolls
// down, and follow the diary as it changes.
class SearchPanel : public QWidget {
    Q_OBJECT
public:
    // `page` lays the panel and its results page out.
    SearchPanel(DiaryStore& store, QWidget* page);

    QLineEdit* field() const { return m_field; }
    QWidget* resultsPage() const { return m_resultsPage; }
    TimelineList* resultsList() const { return m_resultsList; }
    SearchResultsModel* results() const { return m_results; }
    // "找到 N 篇", "没有找到「…」" (the words typed, isolated), with the index's progress while it
    // is built.
    QLabel* summary() const { return m_summary; }

    bool isOpen() const { return m_open; }
    // Open with words in the field: the results page is what the timeline's place shows.
    bool showsResults() const;
    // Shows the field, with the words it held.
    void open();
    // Puts `text` in the field and shows what it finds at once, not after a pause (the other
    // layout's search, when the window crosses the width rule).
    void restore(const QString& text);
    void close();
    // Gives the keyboard to the results, or to the field while there are none.
    void takeFocus();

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

signals:
    // What the timeline's place shows may have changed: the results or the timeline.
    void bodyChanged();
    // Esc in the field: the search is to close.
    void closeRequested();
    // A result was opened, with the words to mark on its page.
    void resultOpened(const TimelineItem& item, const QStringList& terms);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildField();
    void buildResultsPage();
    void textChanged(const QString& text);
    QCoro::Task<> _search();
    QCoro::Task<> _moreResults(int offset);
    // The line above the results and the field's hint.
    void showState();
    void openResult(int row);

    DiaryStore& m_store;
    QLineEdit* m_field = nullptr;
    QWidget* m_resultsPage = nullptr;
    QLabel* m_summary = nullptr;
    TimelineList* m_resultsList = nullptr;
    SearchResultsModel* m_results = nullptr;
    QTimer m_delay;
    bool m_open = false;
    int m_run = 0; // the search asked for last: an answer to an older one is dropped
    std::optional<QString> m_error;
};

} // namespace velloria
