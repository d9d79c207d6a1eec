#pragma once

// Where a page is shown in a test: a page stack, as the narrow home would show it over its
// timeline, or a stand-in for the book. The page closes itself through either. Openings are
// counted, not made.
#include "core/model/models.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/diary_page.h"

#include <QLabel>
#include <QList>
#include <QPointer>

namespace velloria::test {

class PageHost : public PageStack, public Navigator {
public:
    PageHost() { push(new QLabel(QStringLiteral("timeline"))); }

    void show(DiaryPage* page)
    {
        page->setNavigator(this);
        push(page);
    }
    void openItem(const TimelineItem&, bool) override { ++opened; }
    void openSettings() override { ++opened; }
    void openCalendar(QDate) override { ++opened; }
    void openWritingRecord() override { ++opened; }
    void showDay(QDate) override { ++opened; }
    void closePage(DiaryPage* page) override
    {
        if (canPop() && currentWidget() == page) pop();
    }
    DiaryPage* openPage() const override
    {
        return canPop() ? qobject_cast<DiaryPage*>(currentWidget()) : nullptr;
    }

    int opened = 0;
};

// The book as the pages in it see it: what they ask to open and how often they ask to close are
// recorded; nothing is shown or closed.
class BookStandIn : public QObject, public Navigator {
public:
    // `page` closes through this from now on.
    void hold(DiaryPage* page)
    {
        m_page = page;
        page->setNavigator(this);
    }
    void openItem(const TimelineItem& item, bool) override { opened << item; }
    void openSettings() override { ++settingsOpened; }
    void openCalendar(QDate) override {}
    void openWritingRecord() override { ++recordsOpened; }
    void showDay(QDate day) override { daysShown << day; }
    void closePage(DiaryPage*) override { ++closed; }
    DiaryPage* openPage() const override { return m_page; }

    QList<TimelineItem> opened;
    int settingsOpened = 0;
    int recordsOpened = 0;
    int closed = 0;
    QList<QDate> daysShown;

private:
    QPointer<DiaryPage> m_page;
};

} // namespace velloria::test
