#pragma once

#include <QDate>
#include <QObject>
#include <QPointer>

namespace velloria {

class DiaryPage;
class TimelineItem;

// Where the diary's pages open and close: the one way a page opens or closes another. The
// container that shows the diary decides: the book opens a page on its right side, the narrow
// home on the page stack over the timeline. It hands itself to the pages it shows, and they ask
// it instead of looking for a place of their own, or for each other.
class Navigator {
public:
    // An entry or a summary of the timeline; `isNew` for an entry begun just now.
    virtual void openItem(const TimelineItem& item, bool isNew) = 0;
    virtual void openSettings() = 0;
    // The calendar, at the month of `day`.
    virtual void openCalendar(QDate day) = 0;
    // The record of the writing: its days, runs and months.
    virtual void openWritingRecord() = 0;
    // The timeline brought to `day`, its entries marked; a page covering the timeline closes.
    virtual void showDay(QDate day) = 0;
    // Closes `page` when it is the page shown now.
    virtual void closePage(DiaryPage* page) = 0;
    // The entry, summary or settings page shown now; none while no page is open.
    virtual DiaryPage* openPage() const = 0;

protected:
    ~Navigator() = default;
};

// A page's hold on its navigator, which may go before the page does (the book, when the window
// narrows with a page open): empty once the navigator's object is destroyed.
class NavigatorHandle {
public:
    NavigatorHandle() = default;
    // `navigator` must be a QObject as well.
    explicit NavigatorHandle(Navigator* navigator)
        : m_navigator(navigator), m_object(dynamic_cast<QObject*>(navigator))
    {}
    Navigator* get() const { return m_object ? m_navigator : nullptr; }

private:
    Navigator* m_navigator = nullptr;
    QPointer<QObject> m_object;
};

} // namespace velloria
