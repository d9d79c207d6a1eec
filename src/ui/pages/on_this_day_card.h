#pragma once

#include "core/model/models.h"

#include <QDate>
#include <QFrame>
#include <QList>

class QSpacerItem;
class QVBoxLayout;

namespace velloria {

class Button;

// 那年今日 at the top of the timeline: a line for each earlier year that holds an entry on
// today's month and day ("1年前 · 2025年12月17日 周三 · <first line>"), each opening its entry,
// and "今天不再显示" to put it away until tomorrow.
class OnThisDayCard : public QFrame {
    Q_OBJECT
public:
    // `closable`: with "今天不再显示" (the timeline's card); the calendar's follows its day.
    explicit OnThisDayCard(QWidget* parent = nullptr, bool closable = true);

    // Shows a line for each of `entries`, latest year first.
    void setEntries(const QList<Entry>& entries, QDate today);
    // The lines, in order; each is a button named by its text.
    QList<QWidget*> lines() const { return m_lines; }
    Button* closeButton() const { return m_close; }

    // "1年前 · 2025年12月17日 周三 · <first line>".
    static QString lineOf(const Entry& entry, QDate today);

    static inline const QString kTitle = QStringLiteral("那年今日");
    static inline const QString kCloseToday = QStringLiteral("今天不再显示");

protected:
    void paintEvent(QPaintEvent* event) override;

signals:
    void entryChosen(const velloria::Entry& entry);
    void closedForToday();

private:
    QVBoxLayout* m_column;
    QSpacerItem* m_titleRoom;
    Button* m_close;
    QList<QWidget*> m_lines;
    QStringList m_texts; // what the lines show, with each entry's id
};

} // namespace velloria
