#pragma once

#include "core/history/writing_record.h"
#include "ui/widgets/diary_page.h"

#include <QAbstractListModel>
#include <QCoroTask>
#include <QListView>

class QGridLayout;
class QLabel;

namespace velloria {

// The last twelve months of a record, a bar each.
class MonthBarsModel : public QAbstractListModel {
    Q_OBJECT
public:
    enum Role { ShareRole = Qt::UserRole + 1 }; // the month's characters against the most

    using QAbstractListModel::QAbstractListModel;
    void setMonths(const QList<MonthTally>& months);
    int rowCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    // "2026年3月，12 天，30 篇，9812 字" or "2026年4月，没有写".
    static QString monthName(const MonthTally& month);

private:
    QList<MonthTally> m_months;
    qint64 m_most = 0;
};

// A quiet record of the writing: the days written, the entries, the characters, the longest run
// of days in a row and the one going on now (from two days), and a bar for each of the last
// twelve months. Counted from the diary off the interface thread when the page opens and again
// as the diary changes; never stored.
class WritingRecordPage : public DiaryPage {
    Q_OBJECT
public:
    WritingRecordPage(DiaryStore& store, bool embedded, QWidget* parent = nullptr);

    OpenPage openPage() const override;
    QWidget* firstFocus() const override;

    // The record shown, once counted.
    const std::optional<WritingRecord>& record() const { return m_record; }
    // The figures as shown, caption and value: what a screen reader says of each.
    QStringList figures() const;
    QListView* months() const { return m_months; }
    QLabel* note() const { return m_note; }
    // The keyboard's month in words, under the bars.
    QLabel* monthNote() const { return m_monthNote; }

    static inline const QString kTitle = QStringLiteral("写作统计");
    static inline const QString kCounting = QStringLiteral("正在统计…");
    static inline const QString kEmpty = QStringLiteral("还没有日记");
    static inline const QString kFailed = QStringLiteral("读取日记失败");

    // "2025年3月1日" and, for a run, "2025年3月1日至3月21日".
    static QString runDays(const WritingRecord& record);

signals:
    // A count has been shown (the first or one after a change).
    void counted();

protected:
    void _exit() override;
    void showEvent(QShowEvent* event) override;

private:
    QCoro::Task<> count();
    void showRecord(const WritingRecord& record);
    // The last twelve months' title, span, bars and the keyboard's month in words.
    void showMonths(bool shown);
    QLabel* addFigure(const QString& caption);

    QGridLayout* m_grid = nullptr;
    QList<QLabel*> m_captions;
    QList<QLabel*> m_values;
    QLabel* m_note = nullptr;
    QLabel* m_monthsTitle = nullptr;
    QLabel* m_monthsSpan = nullptr; // "2026年2月至2027年1月"
    QLabel* m_monthNote = nullptr;  // the keyboard's month in words
    QListView* m_months = nullptr;
    MonthBarsModel* m_bars = nullptr;
    std::optional<WritingRecord> m_record;
    bool m_counting = false;
    bool m_again = false; // the diary changed while it was being counted
    bool m_stale = false; // the diary changed while the page was hidden
};

} // namespace velloria
