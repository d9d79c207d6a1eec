#include "ui/pages/calendar_page.h"

#include "core/model/clock.h"
#include "core/store/store.h"
#include "support/memory_credential_store.h"
#include "support/stand_in.h"
#include "support/store_probe.h"
#include "support/widget_probe.h"
#include "ui/app/book_shell.h"
#include "ui/app/diary_app.h"
#include "ui/app/responsive_home.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/on_this_day_card.h"
#include "ui/pages/timeline_page.h"
#include "ui/pages/timeline_row.h"
#include "ui/pages/writing_record_page.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QLabel>
#include <QListView>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using namespace velloria;
using namespace velloria::test;

// The calendar driven by the keyboard alone, in the app's own window over the real store: in
// the book it is the right page beside the timeline, in a narrow window a page over it.
class TestCalendarPage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<StandIn> m_server;
    std::shared_ptr<LocalDb> m_db;
    std::unique_ptr<DiaryStore> m_store;
    std::unique_ptr<DiaryApp> m_app;

    QString dbPath() const
    {
        return m_dir.filePath(
            QString("%1-%2.db").arg(QTest::currentTestFunction()).arg(QTest::currentDataTag()));
    }
    // Signed in, with `entries` (date, text) saved, the window `width` wide.
    void start(int width, const QList<std::pair<QString, QString>>& entries)
    {
        m_db = LocalDb::open(dbPath());
        auto keychain = std::make_shared<MemoryCredentialStore>();
        m_db->setSetting("server_url", m_server->url());
        m_db->setSetting("phone", StandIn::kPhone);
        keychain->items.insert(DiaryStore::kTokenKey, m_server->signIn());
        m_store = std::make_unique<DiaryStore>(m_db, keychain, m_server->url());
        m_store->useDrafts(DraftStore::open(dbPath() + "-drafts"));
        await(m_store->load(DiaryStore::Background::OnRequest));
        // Each saved a second after the one before: the later is first on its day.
        const qint64 now = Clock::nowMicros();
        for (qsizetype i = 0; i < entries.size(); ++i) {
            Clock::pin(now + i * 1000000);
            await(m_store->saveEntry(Entry::empty(entries[i].first), false, entries[i].second));
        }
        Clock::pin(now);
        m_app = std::make_unique<DiaryApp>(*m_store);
        m_app->resize(width, 700);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        QApplication::setActiveWindow(m_app.get());
        settle();
    }
    CalendarPage* calendar() const { return qobject_cast<CalendarPage*>(m_app->openPage()); }
    TimelinePage* timeline() const { return m_app->home()->findChild<TimelinePage*>(); }
    // Ctrl+Shift+C wherever the keyboard is: the calendar opens at today, its day focused.
    CalendarPage* openCalendar()
    {
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_C,
                        Qt::ControlModifier | Qt::ShiftModifier);
        settle();
        CalendarPage* page = calendar();
        if (!page) return nullptr;
        if (QApplication::focusWidget() != page->view()) return nullptr;
        return page;
    }
    void press(const QList<Qt::Key>& keys)
    {
        for (Qt::Key key : keys)
            QTest::keyClick(QApplication::focusWidget(), key);
        settle();
    }

private slots:
    void initTestCase() { applyPaperTheme(*qApp); }
    void cleanupTestCase() { Clock::pin(std::nullopt); }
    void init()
    {
        // Wednesday 18 March 2026, noon, whatever the test before pinned.
        Clock::pin(QDateTime(QDate(2026, 3, 18), QTime(12, 0)).toMSecsSinceEpoch() * 1000);
        m_server = std::make_unique<StandIn>([] { return QDate(2026, 3, 18); });
    }
    void cleanup()
    {
        m_app.reset();
        m_store.reset();
        m_db.reset();
        m_server.reset();
    }

    void aDayOpensWhatItHolds_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("book") << 1100;
        QTest::newRow("narrow") << 700;
    }
    void aDayOpensWhatItHolds()
    {
        QFETCH(int, width);
        start(width, {{"2026-03-07", "一篇 short"},
                      {"2026-03-10", "上午"},
                      {"2026-03-10", "晚上"},
                      {"2026-02-27", "二月的"},
                      {"2025-03-07", "去年这天"}});
        // The first sync has pushed the week and pulled the stand-in's summary of it.
        QVERIFY(spinUntil([&] { return !m_store->summaries().isEmpty() && !m_store->syncing(); },
                          15000));
        CalendarPage* page = openCalendar();
        QVERIFY(page);
        QCOMPARE(page->day(), QDate(2026, 3, 18));
        QCOMPARE(page->monthTitle()->text(), "2026年3月");
        // March 2026 begins on a Sunday: six rows, the first holding only the 1st.
        QCOMPARE(page->model()->rowCount(), 6);

        // What a screen reader hears of a day, through the platform's accessibility interface.
        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(page->view());
        QVERIFY(table);
        QStringList names;
        for (int i = 0; i < table->childCount(); ++i)
            names << table->child(i)->text(QAccessible::Name);
        QVERIFY2(names.contains("3月7日 周六，1 篇，3 字"), qPrintable(names.join('|')));
        QVERIFY(names.contains("3月10日 周二，2 篇，4 字"));
        QVERIFY(names.contains("3月9日 周一，没有写"));
        // The stand-in sums up each week written: the Sunday that week ends on says so.
        QVERIFY(names.contains("3月8日 周日，没有写，有总结"));
        QVERIFY(names.contains("3月18日 周三，没有写，今天"));

        // Up twice and Right three times: from Wednesday the 18th to Saturday the 7th.
        press({Qt::Key_Up, Qt::Key_Up, Qt::Key_Right, Qt::Key_Right, Qt::Key_Right});
        QCOMPARE(page->day(), QDate(2026, 3, 7));
        QCOMPARE(page->note()->text(), "3月7日 周六，1 篇，3 字");
        // 那年今日 follows the chosen day.
        QVERIFY(page->earlier()->isVisible());
        QCOMPARE(page->earlier()->lines().size(), 1);
        QCOMPARE(page->earlier()->lines().first()->accessibleName(),
                 "1年前 · 2025年3月7日 周五 · 去年这天");
        QVERIFY(!page->earlier()->closeButton()->isVisible());
        // Home and End go to the week's ends, never out of the month.
        press({Qt::Key_Home});
        QCOMPARE(page->day(), QDate(2026, 3, 2));
        QVERIFY(!page->earlier()->isVisible());
        press({Qt::Key_End, Qt::Key_Up});
        QCOMPARE(page->day(), QDate(2026, 3, 1));
        press({Qt::Key_Home});
        QCOMPARE(page->day(), QDate(2026, 3, 1));
        // Out of the month by an arrow or a page: the month follows.
        press({Qt::Key_Left});
        QCOMPARE(page->day(), QDate(2026, 2, 28));
        QCOMPARE(page->monthTitle()->text(), "2026年2月");
        QCOMPARE(page->model()->tallyOf(QDate(2026, 2, 27)).entries, 1);
        press({Qt::Key_PageDown, Qt::Key_Down});
        QCOMPARE(page->day(), QDate(2026, 4, 4));
        press({Qt::Key_PageUp});
        QCOMPARE(page->day(), QDate(2026, 3, 4));
        QCOMPARE(QApplication::focusWidget(), page->view());

        // A day of one entry opens it.
        press({Qt::Key_Right, Qt::Key_Right, Qt::Key_Right, Qt::Key_Return});
        auto* entry = qobject_cast<EntryPage*>(m_app->openPage());
        QVERIFY(entry);
        QCOMPARE(entry->entry().entryDate, "2026-03-07");
        QCOMPARE(entry->entry().text, "一篇 short");
        QVERIFY(entry->isAncestorOf(QApplication::focusWidget()));
        press({Qt::Key_Escape});

        // A day of several brings the timeline to it, its rows marked, the first the keyboard's.
        page = openCalendar();
        QVERIFY(page);
        press({Qt::Key_Up, Qt::Key_Left, Qt::Key_Return});
        TimelinePage* list = timeline();
        QVERIFY(list);
        QCOMPARE(QApplication::focusWidget(), list->list());
        const QModelIndex current = list->list()->currentIndex();
        QVERIFY(current.data(TimelineRow::DayMarkedRole).toBool());
        QVERIFY(current.data(TimelineRow::SecondLineRole).toString().startsWith("3月10日"));
        int marked = 0;
        for (int row = 0; row < list->model()->rowCount(); ++row)
            marked += list->model()->index(row).data(TimelineRow::DayMarkedRole).toBool();
        QCOMPARE(marked, 2);
        // In the book the calendar stays open beside it; over the narrow timeline it closed.
        QCOMPARE(calendar() != nullptr, width >= ResponsiveHome::kBookWidth);
    }

    void aMissedDayIsWrittenAndMarkedAtOnce_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("book") << 1100;
        QTest::newRow("narrow") << 700;
    }
    void aMissedDayIsWrittenAndMarkedAtOnce()
    {
        QFETCH(int, width);
        start(width, {});
        CalendarPage* page = openCalendar();
        QVERIFY(page);
        QCOMPARE(page->note()->text(), CalendarPage::kEmptyDiary);

        // A day in the future is not for writing.
        press({Qt::Key_Down, Qt::Key_Return});
        QCOMPARE(page->day(), QDate(2026, 3, 25));
        QCOMPARE(calendar(), page);
        QVERIFY(!page->writeButton()->isEnabled());

        // Six days back: an empty day of the past begins an entry dated that day.
        press({Qt::Key_Up, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left, Qt::Key_Left,
               Qt::Key_Left});
        QCOMPARE(page->day(), QDate(2026, 3, 12));
        QVERIFY(page->writeButton()->isEnabled());
        press({Qt::Key_Return});
        auto* entry = qobject_cast<EntryPage*>(m_app->openPage());
        QVERIFY(entry);
        QCOMPARE(entry->entry().entryDate, "2026-03-12");
        QCOMPARE(QApplication::focusWidget(), entry->textField());
        QInputMethodEvent typed; // as an input method commits Chinese
        typed.setCommitString("补上的一天");
        QApplication::sendEvent(entry->textField(), &typed);
        QTest::keyClick(entry->textField(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return m_store->entries().size() == 1; }));
        QCOMPARE(m_store->entries().first().entryDate, "2026-03-12");

        // The calendar shows the day written.
        press({Qt::Key_Escape});
        page = calendar() ? calendar() : openCalendar();
        QVERIFY(page);
        const QModelIndex day = page->model()->indexOf(QDate(2026, 3, 12));
        QCOMPARE(day.data(CalendarModel::EntriesRole).toInt(), 1);
        QCOMPARE(day.data(CalendarModel::WrittenRole).toLongLong(), 5);
        QVERIFY(day.data(CalendarModel::InkRole).toInt() >= 1);
    }

    // 那年今日 over the timeline: a line for each earlier year written on today's month and day,
    // 29 February on 28 February in a year without one; none when there is nothing.
    void onThisDayAtTheTopOfTheTimeline_data()
    {
        QTest::addColumn<QDate>("today");
        QTest::addColumn<QStringList>("lines");
        QTest::newRow("a year and three ago; one line a year")
            << QDate(2026, 12, 17)
            << QStringList{"1年前 · 2025年12月17日 周三 · 去年今天",
                           "3年前 · 2023年12月17日 周日 · 晚上"};
        QTest::newRow("28 February of a common year brings the leap day")
            << QDate(2027, 2, 28)
            << QStringList{"1年前 · 2026年2月28日 周六 · 二十八",
                           "3年前 · 2024年2月29日 周四 · 闰日"};
        QTest::newRow("the leap day itself")
            << QDate(2028, 2, 29) << QStringList{"4年前 · 2024年2月29日 周四 · 闰日"};
        QTest::newRow("nothing on this day") << QDate(2026, 12, 18) << QStringList{};
    }
    void onThisDayAtTheTopOfTheTimeline()
    {
        QFETCH(QDate, today);
        QFETCH(QStringList, lines);
        Clock::pin(QDateTime(today, QTime(9, 0)).toMSecsSinceEpoch() * 1000);
        QSettings().remove(TimelinePage::kOnThisDayClosedKey);
        start(700, {{"2025-12-17", "去年今天"},
                    {"2023-12-17", "早上"},
                    {"2023-12-17", "晚上"},
                    {"2026-12-16", "前一天"},
                    {"2024-02-29", "闰日"},
                    {"2026-02-28", "二十八"},
                    {"2027-02-28", "明年的"}});
        OnThisDayCard* card = timeline()->onThisDay();
        QStringList shown;
        if (card && card->isVisible())
            for (QWidget* line : card->lines())
                shown << line->accessibleName();
        QCOMPARE(shown, lines);
        if (lines.isEmpty()) return;

        // Tab goes as the page reads: the card's lines, then the list; a line opens its entry.
        QWidget* first = card->lines().first();
        card->closeButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(card->closeButton(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), first);
        card->lines().last()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(card->lines().last(), Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), timeline()->list());
        first->setFocus(Qt::TabFocusReason);
        QSignalSpy chosen(card, &OnThisDayCard::entryChosen);
        QTest::keyClick(first, Qt::Key_Return);
        QTRY_COMPARE(chosen.size(), 1);
        QTRY_VERIFY(qobject_cast<EntryPage*>(m_app->openPage()));
        auto* entry = qobject_cast<EntryPage*>(m_app->openPage());
        QVERIFY(lines.first().contains(entry->entry().text));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        settle();

        // Put away for the day: gone, also from a timeline built again, until tomorrow.
        QTest::mouseClick(card->closeButton(), Qt::LeftButton);
        settle();
        QVERIFY(!card->isVisible());
        m_app.reset();
        m_app = std::make_unique<DiaryApp>(*m_store);
        m_app->resize(700, 700);
        m_app->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_app.get()));
        QVERIFY(!timeline()->onThisDay() || !timeline()->onThisDay()->isVisible());
        Clock::pin(QDateTime(today.addYears(1), QTime(9, 0)).toMSecsSinceEpoch() * 1000);
        timeline()->refreshOnThisDay();
        QVERIFY(timeline()->onThisDay() && timeline()->onThisDay()->isVisible());
    }

    // The year as a heat map: a column per week, the same keys (arrows as drawn: a week across,
    // a day down), the same names, the year following the keyboard.
    void theYearAsAHeatMap_data()
    {
        QTest::addColumn<int>("width");
        QTest::newRow("book") << 1100;
        QTest::newRow("narrow") << 700;
    }
    void theYearAsAHeatMap()
    {
        QFETCH(int, width);
        start(width, {{"2026-03-07", "一篇 short"},
                      {"2026-03-10", "上午"},
                      {"2026-03-10", "晚上"},
                      {"2025-12-31", "除夕前"},
                      {"2026-01-01", "元旦"}});
        CalendarPage* page = openCalendar();
        QVERIFY(page);
        // "全年" sits just before the days.
        press({});
        QTest::keyClick(page->view(), Qt::Key_Backtab, Qt::ShiftModifier);
        QCOMPARE(QApplication::focusWidget(), page->spanButton());
        QCOMPARE(page->spanButton()->text(), CalendarPage::kWholeYear);
        press({Qt::Key_Return});
        QTRY_VERIFY(page->showsYear());
        QCOMPARE(QApplication::focusWidget(), page->yearView());
        QCOMPARE(page->monthTitle()->text(), "2026年");
        QCOMPARE(page->spanButton()->text(), CalendarPage::kByMonth);
        // 2026 begins on a Thursday: 53 weeks; January over the first, March over the week of
        // Sunday the 1st.
        QCOMPARE(page->model()->rowCount(), 7);
        QCOMPARE(page->model()->columnCount(), 53);
        QCOMPARE(page->model()->headerData(0, Qt::Horizontal).toString(), "1月");
        QCOMPARE(page->model()->headerData(8, Qt::Horizontal).toString(), "3月");
        QCOMPARE(page->model()->headerData(9, Qt::Horizontal).toString(), QString());
        // Every day's square is as wide as it is tall, and the year fits the page's width.
        const QRect square =
            page->yearView()->visualRect(page->model()->indexOf(QDate(2026, 3, 7)));
        QCOMPARE(square.width(), square.height());
        QVERIFY(square.width() >= 8);
        QVERIFY(page->yearView()->visualRect(page->model()->indexOf(QDate(2026, 12, 31))).right() <
                page->yearView()->viewport()->width());

        QAccessibleInterface* table = QAccessible::queryAccessibleInterface(page->yearView());
        QVERIFY(table);
        QStringList names;
        for (int i = 0; i < table->childCount(); ++i)
            names << table->child(i)->text(QAccessible::Name);
        QVERIFY2(names.contains("3月7日 周六，1 篇，3 字"), qPrintable(names.mid(0, 20).join('|')));
        QVERIFY(names.contains("1月1日 周四，1 篇，2 字"));
        QVERIFY(names.contains("12月31日 周四，没有写"));

        // Across a week, down a day, Home and End to the week's ends.
        QCOMPARE(page->day(), QDate(2026, 3, 18));
        press({Qt::Key_Right});
        QCOMPARE(page->day(), QDate(2026, 3, 25));
        press({Qt::Key_Left, Qt::Key_Left, Qt::Key_Up});
        QCOMPARE(page->day(), QDate(2026, 3, 10));
        QCOMPARE(page->note()->text(), "3月10日 周二，2 篇，4 字");
        press({Qt::Key_Home});
        QCOMPARE(page->day(), QDate(2026, 3, 9));
        press({Qt::Key_End});
        QCOMPARE(page->day(), QDate(2026, 3, 15));
        // A page is a year; off its first day, the year before.
        press({Qt::Key_PageUp});
        QCOMPARE(page->day(), QDate(2025, 3, 15));
        QCOMPARE(page->monthTitle()->text(), "2025年");
        page->setDay(QDate(2025, 12, 31));
        press({Qt::Key_Down});
        QCOMPARE(page->day(), QDate(2026, 1, 1));
        QCOMPARE(page->monthTitle()->text(), "2026年");
        press({Qt::Key_Up});
        QCOMPARE(page->day(), QDate(2025, 12, 31));
        QCOMPARE(QApplication::focusWidget(), page->yearView());
        QCOMPARE(page->model()->indexOf(page->day()).data(CalendarModel::EntriesRole).toInt(), 1);
        // Enter opens the day's entry, as in the month.
        press({Qt::Key_Return});
        auto* entry = qobject_cast<EntryPage*>(m_app->openPage());
        QVERIFY(entry);
        QCOMPARE(entry->entry().text, "除夕前");
        press({Qt::Key_Escape});

        // "按月" brings the month of the keyboard's day back.
        page = calendar() ? calendar() : openCalendar();
        QVERIFY(page);
        if (!page->showsYear()) return; // the narrow calendar closed and opened afresh at today
        QTest::keyClick(page->yearView(), Qt::Key_Backtab, Qt::ShiftModifier);
        press({Qt::Key_Return});
        QTRY_VERIFY(!page->showsYear());
        QCOMPARE(QApplication::focusWidget(), page->view());
    }

    // The record of the writing: counted by entries' dates, deleted entries nowhere, the run
    // going on shown from two days, a bar a month; counted again as the diary changes.
    void theWritingRecordCountsQuietly()
    {
        start(700, {{"2026-03-16", "一二三"},
                    {"2026-03-17", "hello world"},
                    {"2026-03-14", "补的"},
                    {"2026-03-14", "删掉的"},
                    {"2025-12-31", "年底 2025"}});
        QString deleted;
        for (const QString& id : m_store->entryIdsOn(QDate(2026, 3, 14)))
            if (m_store->entryById(id)->text == "删掉的") deleted = id;
        QVERIFY(!deleted.isEmpty());
        await(m_store->deleteEntry(deleted));
        settle();

        // From the calendar's title bar, by the keyboard.
        CalendarPage* calendarPage = openCalendar();
        QVERIFY(calendarPage);
        calendarPage->recordButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(calendarPage->recordButton(), Qt::Key_Return);
        QTRY_VERIFY(qobject_cast<WritingRecordPage*>(m_app->openPage()));
        auto* page = qobject_cast<WritingRecordPage*>(m_app->openPage());
        QSignalSpy counted(page, &WritingRecordPage::counted);
        if (!page->record()) QVERIFY(counted.wait(5000));
        QCOMPARE(page->figures(),
                 (QStringList{"写过的日子 4 天", "日记 4 篇", "字数 10 字",
                              "最长连续 2 天 · 2026年3月16日至3月17日", "正在连续 2 天"}));
        QVERIFY(!page->note()->isVisible());
        // Twelve months to this one; the focus on the last, each named in full.
        QListView* months = page->months();
        QCOMPARE(months->model()->rowCount(), 12);
        QCOMPARE(QApplication::focusWidget(), months);
        QCOMPARE(months->currentIndex().row(), 11);
        QCOMPARE(months->model()->index(11, 0).data(Qt::AccessibleTextRole).toString(),
                 "2026年3月，3 天，3 篇，7 字");
        QCOMPARE(months->model()->index(8, 0).data(Qt::AccessibleTextRole).toString(),
                 "2025年12月，1 天，1 篇，3 字");
        QCOMPARE(months->model()->index(0, 0).data(Qt::AccessibleTextRole).toString(),
                 "2025年4月，没有写");
        // The keyboard's month in words under the bars, as they show only its share.
        QCOMPARE(page->monthNote()->text(), "2026年3月，3 天，3 篇，7 字");
        QTest::keyClick(months, Qt::Key_Left);
        QCOMPARE(months->currentIndex().row(), 10);
        QCOMPARE(page->monthNote()->text(), "2026年2月，没有写");

        // Today written: the run reaches today and is the longest; counted again on its own.
        counted.clear();
        await(m_store->saveEntry(Entry::empty("2026-03-18"), false, "今天"));
        QVERIFY(counted.wait(5000));
        QCOMPARE(page->figures().mid(3),
                 (QStringList{"最长连续 3 天 · 2026年3月16日至3月18日", "正在连续 3 天"}));
        // The run broken by two days is not shown at all: no count of none, no reproach.
        Clock::pin(QDateTime(QDate(2026, 3, 21), QTime(12, 0)).toMSecsSinceEpoch() * 1000);
        counted.clear();
        await(m_store->saveEntry(Entry::empty("2026-01-05"), false, "一月"));
        QVERIFY(counted.wait(5000));
        QCOMPARE(page->figures().size(), 4);
        QVERIFY(!page->figures().join('|').contains("正在连续"));
        // A pull of an entry written on another device: counted again.
        m_server->db().putEntry(StandIn::kPhone, "remote", "2026-03-19", "远方写的",
                                "2026-03-19T08:00:00Z");
        await(m_store->syncNow());
        QTRY_COMPARE_WITH_TIMEOUT(page->figures().mid(0, 2),
                                  (QStringList{"写过的日子 7 天", "日记 7 篇"}), 5000);
    }

    // An empty diary: this month (or this year) without a mark, and "还没有日记" under it.
    void anEmptyDiaryInBothViews_data()
    {
        QTest::addColumn<bool>("year");
        QTest::newRow("month") << false;
        QTest::newRow("year") << true;
    }
    void anEmptyDiaryInBothViews()
    {
        QFETCH(bool, year);
        start(1100, {});
        CalendarPage* page = openCalendar();
        QVERIFY(page);
        page->showYear(year);
        QCOMPARE(page->showsYear(), year);
        QCOMPARE(page->monthTitle()->text(), year ? "2026年" : "2026年3月");
        QCOMPARE(QApplication::focusWidget(), page->dayView());
        QCOMPARE(page->note()->text(), CalendarPage::kEmptyDiary);
        QVERIFY(page->note()->isVisible());
        int marked = 0;
        for (int r = 0; r < page->model()->rowCount(); ++r)
            for (int c = 0; c < page->model()->columnCount(); ++c)
                marked += page->model()->index(r, c).data(CalendarModel::InkRole).toInt() > 0;
        QCOMPARE(marked, 0);
        // Walking it says so on every day, today's ring kept.
        press({Qt::Key_Up});
        QCOMPARE(page->note()->text(), CalendarPage::kEmptyDiary);
        QVERIFY(page->model()->indexOf(QDate(2026, 3, 18)).data(CalendarModel::TodayRole).toBool());
    }

    // The diary changes while the calendar is open, the keyboard on a day: a save, a pull from
    // another device, a deletion mark (or unmark) the day at once, in the month and in the year,
    // and the keyboard stays where it was.
    void theDayIsMarkedAtOnce_data()
    {
        QTest::addColumn<bool>("year");
        QTest::addColumn<QString>("change");
        QTest::addColumn<QString>("name");
        for (const bool year : {false, true}) {
            const char* view = year ? "year" : "month";
            QTest::addRow("%s, a save", view) << year << "save"
                                              << "3月12日 周四，2 篇，6 字";
            QTest::addRow("%s, a pull", view) << year << "pull"
                                              << "3月12日 周四，2 篇，8 字";
            QTest::addRow("%s, a deletion", view) << year << "delete"
                                                  << "3月12日 周四，没有写";
        }
    }
    void theDayIsMarkedAtOnce()
    {
        QFETCH(bool, year);
        QFETCH(QString, change);
        QFETCH(QString, name);
        start(1100, {{"2026-03-12", "写过的"}, {"2026-03-01", "别的一天"}});
        QVERIFY(spinUntil([&] { return !m_store->syncing(); }, 15000));
        CalendarPage* page = openCalendar();
        QVERIFY(page);
        page->showYear(year);
        page->setDay(QDate(2026, 3, 12));
        QCOMPARE(QApplication::focusWidget(), page->dayView());
        // What a screen reader is told of the day's cell (read from the model: without a
        // platform's accessibility, the views keep no accessible cache up to date).
        const auto cellName = [&] {
            return page->model()->indexOf(QDate(2026, 3, 12)).data(Qt::AccessibleTextRole);
        };
        QCOMPARE(cellName(), "3月12日 周四，1 篇，3 字");

        if (change == "save") {
            await(m_store->saveEntry(Entry::empty("2026-03-12"), false, "又一篇"));
        } else if (change == "pull") {
            m_server->db().putEntry(StandIn::kPhone, "remote", "2026-03-12", "另一台电脑",
                                    "2026-03-18T08:00:00Z");
            await(m_store->syncNow());
        } else {
            await(m_store->deleteEntry(m_store->entryIdsOn(QDate(2026, 3, 12)).first()));
        }
        settle();
        QCOMPARE(calendar(), page);
        QCOMPARE(cellName(), name);
        QCOMPARE(page->note()->text(), name);
        QCOMPARE(page->model()->indexOf(QDate(2026, 3, 12)).data(CalendarModel::InkRole).toInt() >
                     0,
                 change != "delete");
        QCOMPARE(page->day(), QDate(2026, 3, 12));
        QCOMPARE(QApplication::focusWidget(), page->dayView());
        QCOMPARE(page->dayView()->currentIndex(), page->model()->indexOf(QDate(2026, 3, 12)));
    }

    // "补写这一天" on a day that has an entry begins another one dated that day: it saves, goes
    // to the server with its own date and sits at its day in the timeline. A click chooses a day
    // as Enter does.
    void aWrittenDayCanBeWrittenAgain()
    {
        start(700, {{"2026-03-17", "后来的"}, {"2026-03-07", "早上写的"}, {"2026-03-01", "更早"}});
        QVERIFY(spinUntil([&] { return !m_store->syncing(); }, 15000));
        CalendarPage* page = openCalendar();
        QVERIFY(page);
        page->setDay(QDate(2026, 3, 7));
        page->writeButton()->setFocus(Qt::TabFocusReason);
        QTest::keyClick(page->writeButton(), Qt::Key_Space);
        settle();
        auto* entry = qobject_cast<EntryPage*>(m_app->openPage());
        QVERIFY(entry);
        QCOMPARE(entry->entry().entryDate, "2026-03-07");
        QVERIFY(entry->entry().text.isEmpty());
        QCOMPARE(QApplication::focusWidget(), entry->textField());
        QInputMethodEvent typed;
        typed.setCommitString("晚上又写");
        QApplication::sendEvent(entry->textField(), &typed);
        QTest::keyClick(entry->textField(), Qt::Key_S, Qt::ControlModifier);
        QVERIFY(spinUntil([&] { return m_store->entryIdsOn(QDate(2026, 3, 7)).size() == 2; }));
        const QString id = entry->entry().id;

        // The server holds it under its own day.
        QVERIFY(spinUntil(
            [&] {
                const auto changes =
                    m_server->db().changesSince(StandIn::kPhone, 0, QDate(2026, 3, 18));
                for (const auto& e : changes["entries"])
                    if (QString::fromStdString(e["id"].get<std::string>()) == id)
                        return e["entry_date"].get<std::string>() == "2026-03-07";
                return false;
            },
            15000));
        // In the timeline it sits among its day's, after the later days and before the earlier.
        press({Qt::Key_Escape});
        QStringList days;
        for (int row = 0; row < timeline()->model()->rowCount(); ++row) {
            const QModelIndex item = timeline()->model()->index(row);
            if (!item.data(TimelineRow::IsSummaryRole).toBool())
                days << item.data(TimelineRow::SecondLineRole).toString().section(u' ', 0, 0);
        }
        QCOMPARE(days, (QStringList{"3月17日", "3月7日", "3月7日", "3月1日"}));

        // A click on a day of one entry opens it.
        page = openCalendar();
        QVERIFY(page);
        const QRect day = page->view()->visualRect(page->model()->indexOf(QDate(2026, 3, 17)));
        QTest::mouseClick(page->view()->viewport(), Qt::LeftButton, {}, day.center());
        settle();
        entry = qobject_cast<EntryPage*>(m_app->openPage());
        QVERIFY(entry);
        QCOMPARE(entry->entry().text, "后来的");
    }

    // Entries dated far from today, from another device or an import: the calendar shows them
    // on their days, 写作统计 counts them, 那年今日 reaches back to the diary's first year.
    void daysFarFromToday_data()
    {
        QTest::addColumn<QString>("date");
        QTest::addColumn<QString>("earlier"); // the calendar's 那年今日 line on 2026-03-07
        QTest::newRow("a century and more ago") << "1901-03-07"
                                                << "125年前 · 1901年3月7日 周四 · 很久以前";
        QTest::newRow("the first year of the calendar") << "0001-03-07"
                                                        << "2025年前 · 1年3月7日 周三 · 很久以前";
        QTest::newRow("far in the future") << "2999-03-07"
                                           << "";
    }
    void daysFarFromToday()
    {
        QFETCH(QString, date);
        QFETCH(QString, earlier);
        const QDate day = QDate::fromString(date, Qt::ISODate);
        m_server->db().setAccount(StandIn::kPhone, StandIn::kPassword);
        m_server->db().putEntry(StandIn::kPhone, "far", date, "很久以前", "2026-03-18T08:00:00Z");
        start(1100, {{"2026-03-17", "昨天"}});
        QVERIFY(spinUntil([&] { return m_store->entryIdsOn(day).size() == 1; }, 15000));
        CalendarPage* page = openCalendar();
        QVERIFY(page);
        for (const bool year : {false, true}) {
            page->showYear(year);
            page->setDay(day);
            QCOMPARE(page->day(), day);
            QCOMPARE(page->monthTitle()->text(), year ? QStringLiteral("%1年").arg(day.year())
                                                      : QStringLiteral("%1年3月").arg(day.year()));
            QCOMPARE(page->note()->text(), CalendarModel::dayName({day, 1, 4}));
            QVERIFY(page->model()->indexOf(day).data(CalendarModel::InkRole).toInt() > 0);
        }
        page->setDay(QDate(2026, 3, 7));
        QStringList lines;
        if (page->earlier()->isVisible())
            for (QWidget* line : page->earlier()->lines())
                lines << line->accessibleName();
        QCOMPARE(lines, earlier.isEmpty() ? QStringList() : QStringList{earlier});
        // Enter on the far day opens it.
        page->setDay(day);
        press({Qt::Key_Return});
        auto* entry = qobject_cast<EntryPage*>(m_app->openPage());
        QVERIFY(entry);
        QCOMPARE(entry->entry().entryDate, date);

        m_app->action(DiaryApp::Command::WritingRecord)->trigger();
        settle();
        auto* record = qobject_cast<WritingRecordPage*>(m_app->openPage());
        QVERIFY(record);
        QSignalSpy counted(record, &WritingRecordPage::counted);
        if (!record->record()) QVERIFY(counted.wait(5000));
        QCOMPARE(record->figures().mid(0, 3),
                 (QStringList{"写过的日子 2 天", "日记 2 篇", "字数 6 字"}));
    }

    // Counts in the app's own forms, dates as the timeline writes them.
    void namesInTheAppsForms_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("expected");
        QTest::newRow("a day of two entries")
            << CalendarModel::dayName({QDate(2026, 3, 7), 2, 812}) << "3月7日 周六，2 篇，812 字";
        QTest::newRow("a day not written")
            << CalendarModel::dayName({QDate(2026, 3, 8)}) << "3月8日 周日，没有写";
        QTest::newRow("thousands grouped") << CalendarModel::dayName({QDate(2028, 2, 29), 1, 12345})
                                           << "2月29日 周二，1 篇，12,345 字";
        QTest::newRow("a month") << MonthBarsModel::monthName({2026, 3, 12, 1030, 1234567})
                                 << "2026年3月，12 天，1,030 篇，1,234,567 字";
        QTest::newRow("a month not written")
            << MonthBarsModel::monthName({2026, 4}) << "2026年4月，没有写";
        WritingRecord one;
        one.longestRun = 1;
        one.longestRunEnd = QDate(2025, 3, 1);
        QTest::newRow("a run of one day") << WritingRecordPage::runDays(one) << "2025年3月1日";
        WritingRecord inYear = one;
        inYear.longestRun = 21;
        inYear.longestRunEnd = QDate(2025, 3, 21);
        QTest::newRow("a run within a year")
            << WritingRecordPage::runDays(inYear) << "2025年3月1日至3月21日";
        WritingRecord acrossYears = one;
        acrossYears.longestRun = 3;
        acrossYears.longestRunEnd = QDate(2026, 1, 1);
        QTest::newRow("a run across a year's end")
            << WritingRecordPage::runDays(acrossYears) << "2025年12月30日至2026年1月1日";
    }
    void namesInTheAppsForms()
    {
        QFETCH(QString, name);
        QFETCH(QString, expected);
        QCOMPARE(name, expected);
    }

    void anEmptyDiaryHasNoRecordYet()
    {
        start(700, {});
        m_app->action(DiaryApp::Command::WritingRecord)->trigger();
        settle();
        auto* page = qobject_cast<WritingRecordPage*>(m_app->openPage());
        QVERIFY(page);
        QSignalSpy counted(page, &WritingRecordPage::counted);
        if (!page->record()) QVERIFY(counted.wait(5000));
        QCOMPARE(page->note()->text(), WritingRecordPage::kEmpty);
        QVERIFY(page->note()->isVisible());
        QVERIFY(page->figures().isEmpty());
        QVERIFY(!page->months()->isVisible());
    }
};

QTEST_MAIN(TestCalendarPage)
#include "tst_calendar_page.moc"
