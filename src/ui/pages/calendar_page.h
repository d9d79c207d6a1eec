#pragma once

#include "ui/pages/calendar_model.h"
#include "ui/widgets/diary_page.h"

#include <QDate>
#include <QTableView>

class QLabel;

namespace velloria {

class Button;
class IconButton;
class OnThisDayCard;

// The month's days as a grid the keyboard walks: the arrows move a day or a week, Home and End
// to the week's ends, PageUp and PageDown a month; leaving the month asks for the next one.
// Enter, Return or a click chooses the day.
class MonthView : public QTableView {
    Q_OBJECT
public:
    explicit MonthView(CalendarModel* model, QWidget* parent = nullptr);

signals:
    // The keyboard asks for `day`, which may lie in another month.
    void moveTo(QDate day);
    void chosen(QDate day);

protected:
    void keyPressEvent(QKeyEvent* event) override;

private:
    CalendarModel* m_model;
};

// The diary's days, a month at a time, drawn on the paper: the days with entries marked by how
// much was written on them, today ringed, the days a summary ends on marked apart. Choosing a
// day opens its entry, brings the timeline to it when it holds several, or begins an entry for
// it when it holds none and is not in the future. It follows the diary as it changes.
class CalendarPage : public DiaryPage {
    Q_OBJECT
public:
    CalendarPage(DiaryStore& store, QDate day, bool embedded, QWidget* parent = nullptr);

    OpenPage openPage() const override;
    QWidget* firstFocus() const override;

    // The day the keyboard is on, and the month shown.
    QDate day() const { return m_day; }
    void setDay(QDate day);
    MonthView* view() const { return m_view; }
    CalendarModel* model() const { return m_model; }
    QLabel* monthTitle() const { return m_monthTitle; }
    QLabel* note() const { return m_note; }
    Button* writeButton() const { return m_write; }
    // 那年今日 of the chosen day: its month and day in earlier years.
    OnThisDayCard* earlier() const { return m_earlier; }
    // Chooses `day` as Enter does.
    void choose(QDate day);
    // Begins an entry dated `day`, a day not in the future.
    void writeDay(QDate day);

    static inline const QString kTitle = QStringLiteral("日历");
    static inline const QString kPrevious = QStringLiteral("上个月");
    static inline const QString kNext = QStringLiteral("下个月");
    static inline const QString kWriteDay = QStringLiteral("补写这一天");
    static inline const QString kEmptyDiary = QStringLiteral("还没有日记");
    static inline const QString kFuture = QStringLiteral("这一天还没到");

protected:
    void _exit() override;
    void showEvent(QShowEvent* event) override;

private:
    QWidget* buildMonthBar();
    // Reads the shown month's days again: at a month's change and whenever the diary changes.
    void reload();
    void showDayNote();

    MonthView* m_view = nullptr;
    CalendarModel* m_model = nullptr;
    QLabel* m_monthTitle = nullptr;
    QLabel* m_note = nullptr;
    Button* m_write = nullptr;
    OnThisDayCard* m_earlier = nullptr;
    IconButton* m_previous = nullptr;
    IconButton* m_next = nullptr;
    QDate m_day;
    bool m_reloadWhenShown = false;
};

} // namespace velloria
