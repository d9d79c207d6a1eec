#pragma once

#include "ui/pages/calendar_model.h"
#include "ui/theme.h"
#include "ui/widgets/diary_page.h"

#include <QDate>
#include <QTableView>

class QLabel;

namespace velloria {

class Button;
class IconButton;
class OnThisDayCard;

// How the month marks a day of `ink` (0 to 4, as CalendarModel::InkRole): `fill` washed behind
// its number this strong, and the number in this role.
struct DayMark {
    double wash;
    ColorRole number;
    ColorRole fill = ColorRole::Accent;
};
DayMark dayMark(int ink, Brightness brightness);

// Days as a grid the keyboard walks, a cell to a day: the arrows move to the day beside, above or
// below, Home and End to the ends of the day's week, PageUp and PageDown a page (a month or a
// year); leaving the days shown asks for the page that holds the next. Enter, Return or a click
// chooses the day.
class DayGridView : public QTableView {
    Q_OBJECT
public:
    explicit DayGridView(CalendarModel* model, QWidget* parent = nullptr);

signals:
    // The keyboard asks for `day`, which may lie on another page.
    void moveTo(QDate day);
    void chosen(QDate day);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    CalendarModel* m_model;
};

// A month: a row per week, a numbered disc per day.
class MonthView : public DayGridView {
    Q_OBJECT
public:
    explicit MonthView(CalendarModel* model, QWidget* parent = nullptr);
};

// A year as a heat map: a column per week, a small square per day, the months named above their
// first weeks. The squares are as large as the width allows.
class YearView : public DayGridView {
    Q_OBJECT
public:
    explicit YearView(CalendarModel* model, QWidget* parent = nullptr);
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    // A day's square at `width`, in pixels.
    int cellFor(int width) const;

signals:
    // The squares fit the width again: they leave `room` pixels free at the right.
    void fitted(int room);

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void fitCells(int width);
};

// The diary's days, a month or a year at a time, drawn on the paper: the days with entries marked
// by how much was written on them, today ringed, the days a summary ends on marked apart. Choosing
// a day opens its entry, brings the timeline to it when it holds several, or begins an entry for it
// when it holds none and is not in the future. It follows the diary as it changes.
class CalendarPage : public DiaryPage {
    Q_OBJECT
public:
    CalendarPage(DiaryStore& store, QDate day, bool embedded, QWidget* parent = nullptr);

    OpenPage openPage() const override;
    QWidget* firstFocus() const override;

    // The day the keyboard is on, and the month (or the year) shown.
    QDate day() const { return m_day; }
    void setDay(QDate day);
    // Whether the whole year is shown, as a heat map, or the month.
    bool showsYear() const { return m_model->span() == CalendarModel::Span::Year; }
    void showYear(bool year);
    MonthView* view() const { return m_view; }
    YearView* yearView() const { return m_yearView; }
    // The view shown now.
    DayGridView* dayView() const;
    Button* spanButton() const { return m_span; }
    // "写作统计": the record of the writing.
    Button* recordButton() const { return m_record; }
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
    static inline const QString kPreviousYear = QStringLiteral("上一年");
    static inline const QString kNextYear = QStringLiteral("下一年");
    static inline const QString kWholeYear = QStringLiteral("全年");
    static inline const QString kByMonth = QStringLiteral("按月");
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
    void reload(CalendarModel::Span span);
    void showDayNote();

    MonthView* m_view = nullptr;
    YearView* m_yearView = nullptr;
    QWidget* m_legend = nullptr; // the year's steps, "少" to "多"
    Button* m_span = nullptr;
    Button* m_record = nullptr;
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
