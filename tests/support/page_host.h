#pragma once

// A page stack that shows a page alone, as the narrow home would over its timeline: the page
// closes itself through it. Openings are counted, not made.
#include "ui/widgets/controls.h"
#include "ui/widgets/diary_page.h"

#include <QLabel>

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
    void closePage(DiaryPage* page) override
    {
        if (canPop() && currentWidget() == page) pop();
    }

    int opened = 0;
};

} // namespace velloria::test
