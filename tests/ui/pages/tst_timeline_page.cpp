/*
 * Works the timeline page with mouse, wheel, keys and direct calls, and checks the result in the
 * model, the store, the scroll position and the requests the server has seen. A test first fills
 * the server with `seed`, then calls `open`, which signs a store in, waits for its first sync and
 * shows the page either embedded with a recording navigator or inside the narrow home on a page
 * stack. Server faults are set after that, so that they meet the sync under test and not the first
 * one. `init` and `cleanup` give each run a server, store and window of its own.
 */
#include "ui/pages/timeline_page.h"

#include "core/archive/export.h"
#include "core/store/store.h"
#include "support/page_host.h"
#include "support/stand_in.h"
#include "support/store_probe.h"
#include "ui/app/responsive_home.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/on_this_day_card.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/summary_page.h"
#include "ui/pages/timeline_row.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QAbstractItemModelTester>
#include <QAccessible>
#include <QApplication>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace velloria;
using namespace velloria::test;
using server::Fault;
using Kind = server::Fault::Kind;
using namespace std::chrono_literals;

// The timeline page driven as a user drives it, with the real store on a temporary diary and
// the stand-in server.
class TestTimelinePage : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    // Server, store and window are declared in the order they depend on each other, so destruction
    // runs backwards: the window first, then the store its page refers to, then the server.
    std::unique_ptr<StandIn> m_server;
    std::unique_ptr<DiaryStore> m_store;
    std::unique_ptr<QWidget> m_window;
    PageStack* m_stack = nullptr;
    // The window owns the page, so this pointer turns null by itself when the window goes.
    QPointer<TimelinePage> m_page;
    // Lives as long as the fixture and so keeps what it recorded from one test to the next, which
    // is why `open` empties it.
    BookStandIn m_book;

    QString dbPath() const
    {
        return m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction()));
    }
    // `count` entries on the server, one a day back from 2026-11-30, pulled by the first sync.
    void seed(int count)
    {
        // Ids count back in time: e00000 is 2026-11-30, e00010 is 2026-11-20. The tests rely on
        // this when they pick an entry by id to be above or below a place in the list. The title
        // carries the same number, so e00010 is 第10篇.
        Json entries = Json::array();
        for (int i = 0; i < count; ++i) {
            const QString date = QDate(2026, 11, 30).addDays(-i).toString(Qt::ISODate);
            entries.push_back({{"id", QString("e%1").arg(i, 5, 10, QChar('0')).toStdString()},
                               {"entry_date", date.toStdString()},
                               {"title", QString("第%1篇").arg(i).toStdString()},
                               {"text", "正文"},
                               {"created_at", (date + "T20:00:00.000").toStdString()},
                               {"updated_at", (date + "T20:00:00.000").toStdString()}});
        }
        m_server->signIn();
        m_server->db().importEntries(StandIn::kPhone, entries);
    }
    void open(bool embedded, QSize size = {360, 600})
    {
        m_store = signedInStore(*m_server, dbPath());
        // Once the first sync has ended the seeded rows are there, and a later count of requests
        // starts from rest.
        QVERIFY(spinUntil([&] { return !m_store->syncing(); }));
        m_window = std::make_unique<QWidget>();
        m_window->resize(size);
        auto* layout = new QVBoxLayout(m_window.get());
        layout->setContentsMargins(0, 0, 0, 0);
        m_book.opened.clear();
        m_book.settingsOpened = 0;
        if (embedded) {
            m_page = new TimelinePage(*m_store, true);
            m_page->setNavigator(&m_book);
            layout->addWidget(m_page);
        } else {
            // The narrow home: it shows the timeline and opens pages over it.
            m_stack = new PageStack;
            auto* home = new ResponsiveHome(*m_store);
            m_stack->push(home);
            layout->addWidget(m_stack);
            // The window is shown and exposed before the home is asked for its page, so the home
            // has its real width by then. If the current page is no timeline, the cast gives null
            // and the check stops here.
            m_window->show();
            QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
            m_page = qobject_cast<TimelinePage*>(home->current());
            QVERIFY(m_page);
        }
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
        QApplication::setActiveWindow(m_window.get());
        m_page->list()->setFocus();
    }
    // Counts from the start of the server, the first sync included, so tests compare it with a
    // number taken earlier and not with a fixed one.
    int syncs() const { return m_server->requests().filter("GET /api/sync").size(); }
    // Only for tests that opened the narrow form, as the embedded form sets no stack.
    QWidget* top() const { return m_stack->currentWidget(); }
    // Finds hidden buttons too; null means that the page has no such button at all. A test that
    // cares about visibility asks for it separately.
    IconButton* iconButton(const QString& tooltip) const
    {
        for (IconButton* b : m_page->findChildren<IconButton*>())
            if (b->toolTip() == tooltip) return b;
        return nullptr;
    }
    QPushButton* writeButton() const
    {
        for (QPushButton* b : m_page->findChildren<QPushButton*>())
            if (b->text() == "写一篇") return b;
        return nullptr;
    }
    // The point is in the viewport's coordinates, so clicks must be sent to the viewport and not
    // to the list. A row scrolled out of sight gives a point outside it.
    QPoint rowCentre(int row) const
    {
        return m_page->list()->visualRect(m_page->model()->index(row)).center();
    }
    // The widget showing the sync state now.
    QWidget* syncState() const
    {
        // The stack is recognised by its current page, which has a mark in each of the three
        // states: a spinner while syncing, a tooltip after a failure, the name 已同步 when done. If
        // another stack on the page showed one of these marks, it could be found instead.
        for (auto* s : m_page->findChildren<QStackedWidget*>())
            if (s->currentWidget() && (s->currentWidget()->findChild<Spinner*>() ||
                                       !s->currentWidget()->toolTip().isNull() ||
                                       s->currentWidget()->accessibleName() == "已同步"))
                return s->currentWidget();
        return nullptr;
    }
    // Moves in steps of 8 pixels, as a hand would, and ends exactly on `toY`: from 20 to 50 the
    // moves are at 20, 28, 36, 44 and 50. Multiplying by the signed step lets one loop condition
    // serve both directions.
    void drag(int fromY, int toY)
    {
        QWidget* viewport = m_page->list()->viewport();
        const int x = viewport->width() / 2;
        QTest::mousePress(viewport, Qt::LeftButton, {}, QPoint(x, fromY));
        const int step = toY > fromY ? 8 : -8;
        for (int y = fromY; (toY - y) * step > 0; y += step)
            QTest::mouseMove(viewport, QPoint(x, y));
        QTest::mouseMove(viewport, QPoint(x, toY));
        QTest::mouseRelease(viewport, Qt::LeftButton, {}, QPoint(x, toY));
    }
    // Sends `steps` touchpad events of `pixels` each; a positive value scrolls towards the top.
    // They are all `ScrollUpdate`, so the list gets no event that marks the end of the gesture.
    void wheel(int pixels, int steps)
    {
        QWidget* viewport = m_page->list()->viewport();
        for (int i = 0; i < steps; ++i) {
            const QPointF at(viewport->width() / 2.0, 100);
            QWheelEvent event(at, viewport->mapToGlobal(at), QPoint(0, pixels),
                              QPoint(0, pixels * 3), Qt::NoButton, Qt::NoModifier, Qt::ScrollUpdate,
                              false);
            QApplication::sendEvent(viewport, &event);
        }
    }

private slots:
    void initTestCase() { applyPaperTheme(*qApp); }
    // The server's today is fixed, so that the summaries it writes are the same on any day.
    void init()
    {
        m_server = std::make_unique<StandIn>([] { return QDate(2026, 12, 17); });
    }
    void cleanup()
    {
        // The store may be missing if a test stopped early. The order after the wait matters: the
        // page holds a reference to the store, and the store talks to the server, so each goes
        // before what it uses.
        if (m_store) spinUntil([&] { return !m_store->syncing(); }); // no request left open
        m_window.reset();
        m_store.reset();
        m_server.reset();
    }

    void anEmptyDiary_data()
    {
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<QString>("text");
        QTest::newRow("narrow") << false << TimelinePage::kEmpty;
        QTest::newRow("book") << true << TimelinePage::kEmptyEmbedded;
    }

    void anEmptyDiary()
    {
        QFETCH(bool, embedded);
        QFETCH(QString, text);
        open(embedded);
        QVERIFY(!m_page->list()->isVisible());
        const QList<QLabel*> empty = m_page->findChildren<QLabel*>();
        bool shown = false;
        // The page has other labels as well, so the test looks for one that is both visible and
        // has exactly this text.
        for (QLabel* l : empty)
            shown |= l->isVisible() && l->text() == text;
        QVERIFY2(shown, qPrintable(text));
        // Each form has one way to write: the floating button in the narrow form, the pencil in
        // the embedded one. The other button must not exist, not merely be hidden.
        QCOMPARE(writeButton() != nullptr, !embedded);
        QCOMPARE(iconButton("写一篇") != nullptr, embedded);
        // No list, no pull: dragging the page down starts no sync. The indicator still shows.
        const int before = syncs();
        QTest::mousePress(m_page, Qt::LeftButton, {}, QPoint(100, 120));
        QTest::mouseMove(m_page, QPoint(100, 300));
        QTest::mouseRelease(m_page, Qt::LeftButton, {}, QPoint(100, 300));
        // Leaves time for a sync started by the drag to reach the server before the requests are
        // counted.
        QTest::qWait(50);
        QCOMPARE(syncs(), before);
        QVERIFY(!m_page->refreshing());
        QVERIFY(syncState() && syncState()->isVisible());
    }

    void theSyncIndicator()
    {
        seed(3);
        open(true);
        const int rows = m_page->model()->rowCount();
        QCOMPARE(syncState()->accessibleName(), "已同步");
        QCOMPARE(syncState()->toolTip(), QString());

        // The cloud turns while the rows stay untouched: a sync that brings nothing does no
        // work on the model.
        QSignalSpy reset(m_page->model(), &QAbstractItemModel::modelReset);
        // The delay holds the sync open long enough for the running state to be looked at.
        m_server->fail({.path = "/api/sync", .kind = Kind::Delay, .delay = 400ms});
        m_store->syncNow();
        QVERIFY(spinUntil([&] { return m_store->syncing(); }));
        QVERIFY(syncState()->findChild<Spinner*>());
        QVERIFY(syncState()->findChild<Spinner*>()->isVisible());
        QCOMPARE(syncState()->findChild<Spinner*>()->size(), QSize(18, 18));
        QVERIFY(spinUntil([&] { return !m_store->syncing(); }));

        // A failed sync: a struck-through cloud whose tooltip says how to retry; rows stay.
        m_server->fail({.path = "/api/sync", .status = 500});
        await(m_store->syncNow());
        QCOMPARE(syncState()->toolTip(), TimelinePage::kSyncFailed);
        QCOMPARE(m_page->model()->rowCount(), rows);

        await(m_store->syncNow());
        QCOMPARE(syncState()->accessibleName(), "已同步");
        // The spy was made after the first sync, so this covers the delayed, the failed and the
        // successful one together.
        QCOMPARE(reset.count(), 0);
    }

    void pullToRefresh_data()
    {
        QTest::addColumn<QString>("gesture");
        QTest::addColumn<bool>("syncs");
        QTest::newRow("dragged down past the top") << "drag" << true;
        QTest::newRow("dragged down a little") << "short drag" << false;
        QTest::newRow("dragged up") << "drag up" << false;
        QTest::newRow("touchpad scrolled on past the top") << "touchpad" << true;
        QTest::newRow("touchpad, a nudge") << "nudge" << false;
        QTest::newRow("Ctrl+R") << "ctrl+r" << true;
        QTest::newRow("dragged down, scrolled away from the top") << "scrolled drag" << false;
    }

    void pullToRefresh()
    {
        QFETCH(QString, gesture);
        QFETCH(bool, syncs);
        seed(40);
        open(false);
        // Without the delay a refresh could be over before the checks below see it running.
        m_server->fail({.path = "/api/sync", .kind = Kind::Delay, .delay = 300ms});
        // The column variable `syncs` hides the helper of the same name in this function, hence
        // `this->`.
        const int before = this->syncs();
        if (gesture == "drag") {
            // The finger travels 20 pixels more than the threshold, whatever that is set to.
            drag(20, 20 + TimelineList::kPullThreshold + 20);
        } else if (gesture == "short drag") {
            drag(20, 50);
        } else if (gesture == "drag up") {
            drag(300, 100);
        } else if (gesture == "touchpad") {
            // Twenty events of 12 pixels are 240 in all. Those that come after the threshold must
            // not start a second sync, which the count at the end checks.
            wheel(12, 20); // one gesture, well past the threshold: it refreshes once
        } else if (gesture == "nudge") {
            wheel(12, 2);
        } else if (gesture == "ctrl+r") { // the window's 立即同步 (tst_diary_app presses the key)
            m_page->refresh();
        } else {
            // Away from the top, dragging down 180 pixels has to stay without a refresh, long as
            // it is.
            m_page->list()->verticalScrollBar()->setValue(200);
            drag(20, 200);
        }
        if (!syncs) {
            // Outlasts the 300 ms for which the server would hold a request, so a sync that was
            // wrongly started would show in the count.
            QTest::qWait(400);
            QCOMPARE(this->syncs(), before);
            QVERIFY(!m_page->refreshing());
            return;
        }
        // The spinner shows until the store's sync has ended, and only then goes.
        QVERIFY(m_page->refreshing());
        // The sync state can have a spinner of its own, so the pull's is taken as the last in
        // child order. A spinner added to the page later could change which one is found.
        auto* indicator = m_page->findChildren<Spinner*>().last()->parentWidget();
        QVERIFY(indicator->isVisible());
        QVERIFY(spinUntil([&] { return m_store->syncing(); }));
        QVERIFY(spinUntil([&] { return !m_store->syncing(); }));
        QVERIFY(spinUntil([&] { return !m_page->refreshing(); }));
        QVERIFY(!indicator->isVisible());
        // Exactly one more request: the gesture neither missed nor started the sync twice.
        QCOMPARE(this->syncs(), before + 1);
    }

    void aPullWhileTheStoreSyncsEndsAtOnce()
    {
        seed(5);
        open(false);
        m_server->fail({.path = "/api/sync", .kind = Kind::Delay, .delay = 1000ms});
        m_store->syncNow();
        QVERIFY(spinUntil([&] { return m_store->syncing(); }));
        m_page->refresh();
        // The limit is far below the 1000 ms the server holds the request, so the refresh can only
        // pass by ending without waiting for the store's sync.
        QVERIFY(spinUntil([&] { return !m_page->refreshing(); }, 200));
        QVERIFY(m_store->syncing()); // the store's own run goes on
    }

    void opening_data()
    {
        QTest::addColumn<bool>("embedded");
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("opens");
        // Four ways of opening are tried in both forms; the two buttons that exist in one form
        // only get their rows after the loop.
        for (bool embedded : {false, true}) {
            const char* where = embedded ? "book: " : "narrow: ";
            QTest::addRow("%sclick an entry", where) << embedded << "click entry"
                                                     << "entry";
            QTest::addRow("%sEnter on a summary", where) << embedded << "enter summary"
                                                         << "summary";
            QTest::addRow("%sCtrl+N", where) << embedded << "ctrl+n"
                                             << "new";
            QTest::addRow("%sthe gear", where) << embedded << "gear"
                                               << "settings";
        }
        QTest::newRow("narrow: the floating 写一篇") << false << "fab"
                                                     << "new";
        QTest::newRow("book: the pencil") << true << "pencil"
                                          << "new";
    }

    void opening()
    {
        QFETCH(bool, embedded);
        QFETCH(QString, how);
        QFETCH(QString, opens);
        seed(20); // three weeks back from 2026-11-30: the stand-in sums up the past weeks
        open(embedded);
        // The first row of each sort is used, as near the top as possible, because the click on
        // the entry has to land inside the visible list.
        int summaryRow = -1, entryRow = -1;
        for (int row = 0; row < m_page->model()->rowCount(); ++row) {
            const bool summary = m_page->model()->item(row).summary();
            if (summary && summaryRow < 0) summaryRow = row;
            if (!summary && entryRow < 0) entryRow = row;
        }
        QVERIFY(summaryRow >= 0 && entryRow >= 0);

        if (how == "click entry") {
            QTest::mouseClick(m_page->list()->viewport(), Qt::LeftButton, {}, rowCentre(entryRow));
        } else if (how == "enter summary") {
            // Return acts on the current row, so the summary has to be made current first.
            m_page->list()->setCurrentIndex(m_page->model()->index(summaryRow));
            QTest::keyClick(m_page->list(), Qt::Key_Return);
        } else if (how == "ctrl+n") { // the window's 写一篇 (tst_diary_app presses the key)
            m_page->writeNew();
        } else if (how == "gear") {
            iconButton("设置")->click();
        } else if (how == "fab") {
            writeButton()->click();
        } else {
            iconButton("写一篇")->click();
        }

        if (embedded) {
            // Everything goes to the book; nothing is pushed.
            QCOMPARE(m_book.settingsOpened, opens == "settings" ? 1 : 0);
            QCOMPARE(m_book.opened.size(), opens == "settings" ? 0 : 1);
            if (opens == "entry")
                QCOMPARE(m_book.opened[0].entry()->id, m_page->model()->item(entryRow).entry()->id);
            if (opens == "summary")
                QCOMPARE(m_book.opened[0].summary()->id,
                         m_page->model()->item(summaryRow).summary()->id);
            if (opens == "new") {
                const Entry* e = m_book.opened[0].entry();
                // The date is compared with `todayStr()` and not with the server's fixed
                // 2026-12-17.
                QVERIFY(e && e->text.isEmpty() && e->entryDate == todayStr());
                QCOMPARE(m_book.opened[0].date, e->entryDate);
                QCOMPARE(m_book.opened[0].stamp, e->createdAt);
                // A new entry is handed over as an object only. Looking in the database under the
                // store shows that opening a blank page leaves no record behind.
                QVERIFY(!StoreProbe::db(*m_store)->entryById(e->id)); // nothing stored yet
            }
            return;
        }
        QCOMPARE(m_stack->count(), 2); // the page over the narrow home
        if (opens == "settings") QVERIFY(qobject_cast<SettingsPage*>(top()));
        if (opens == "summary") QVERIFY(qobject_cast<SummaryPage*>(top()));
        if (opens == "entry" || opens == "new") {
            auto* page = qobject_cast<EntryPage*>(top());
            QVERIFY(page);
            // The list's copy can stand for the full text only because 正文 is so short; of a long
            // text the list keeps just the head.
            const QString expected =
                opens == "new" ? QString() : m_page->model()->item(entryRow).entry()->text;
            QCOMPARE(page->textField()->toPlainText(), expected);
        }
    }

    void theRowUnderTheEyeStaysAcrossARebuild()
    {
        seed(300);
        open(false, {360, 600});
        QScrollBar* bar = m_page->list()->verticalScrollBar();
        const int rowHeight = TimelineDelegate::kCardHeight + TimelineDelegate::kGap;
        // The extra 23 pixels make the test sensitive to small shifts: a list that only snapped
        // back to the same row would fail.
        bar->setValue(100 * rowHeight + 23); // mid-card at the top
        // Key and pixel position together say what the eye sees. The row number is left out,
        // because it changes when rows come or go above.
        const auto atTop = [&] {
            const QModelIndex i = m_page->list()->indexAt(QPoint(100, 0));
            return std::pair(i.data(TimelineRow::KeyRole).toString(),
                             m_page->list()->visualRect(i).top());
        };
        const auto before = atTop();

        // A new entry lands above, an entry under the eye is changed, one above is deleted,
        // and a sync runs: each rebuild keeps the row where it was.
        await(m_store->saveEntry(Entry::empty("2026-12-01"), false, "新的"));
        QCOMPARE(atTop(), before);
        // Takes the six characters of "entry-" off the key to get the id. This needs an entry at
        // the top edge; with a summary there the lookup would go wrong.
        Entry underEye = *StoreProbe::db(*m_store)->entryById(before.first.mid(6));
        await(m_store->saveEntry(underEye, false, "改过的字"));
        QCOMPARE(atTop(), before);
        // e00003 is 2026-11-27, far above the hundredth row, so the rows below it have to move up
        // without the view following.
        await(m_store->deleteEntry("e00003"));
        QCOMPARE(atTop(), before);
        await(m_store->syncNow());
        QCOMPARE(atTop(), before);

        // At the very top, a new row shows at the top.
        bar->setValue(0);
        // At scroll position 0 the rule turns round: the view keeps its position and not its row,
        // or the new entry would stay hidden above.
        const Entry newest = await(m_store->saveEntry(Entry::empty(todayStr()), false, "最新"));
        QCOMPARE(bar->value(), 0);
        QCOMPARE(m_page->model()->item(0).entry()->id, newest.id);
    }

    // The keyboard's row under new rows: at the very top with the first row current, the first
    // stays current (its ring stays in sight, as the newest rows of a pull arrive last);
    // anywhere else the current row keeps its entry.
    void theKeyboardsRowUnderNewRows_data()
    {
        // The scroll distance is counted in whole rows, and `firstStays` says which rule applies:
        // the current row stays the first one, or it stays with its entry.
        QTest::addColumn<int>("scrolledRows");
        QTest::addColumn<int>("currentRow");
        QTest::addColumn<bool>("firstStays");
        QTest::newRow("at the top, the first current") << 0 << 0 << true;
        QTest::newRow("at the top, another current") << 0 << 3 << false;
        QTest::newRow("scrolled, the first current") << 5 << 0 << false;
    }
    void theKeyboardsRowUnderNewRows()
    {
        QFETCH(int, scrolledRows);
        QFETCH(int, currentRow);
        QFETCH(bool, firstStays);
        seed(40);
        open(false, {360, 600});
        TimelineList* list = m_page->list();
        // The current row is set before scrolling, since making a row current can itself scroll
        // the list to bring that row into sight.
        list->setCurrentIndex(m_page->model()->index(currentRow));
        list->verticalScrollBar()->setValue(
            scrolledRows * (TimelineDelegate::kCardHeight + TimelineDelegate::kGap));
        const QString was = list->currentIndex().data(TimelineRow::KeyRole).toString();

        // One new row (a save), then many at once (an import: the rows replaced in one step).
        await(m_store->saveEntry(Entry::empty(todayStr()), false, "最新"));
        QList<Entry> entries;
        // The dates run from 2030-01-01 for 300 days, later than the seeded ones, so these rows
        // come in above them.
        for (int i = 0; i < 300; ++i)
            entries << Entry::empty(QDate(2030, 1, 1).addDays(i).toString(Qt::ISODate));
        QFile file(m_dir.filePath("import.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(diaryToJson(entries, {}));
        // Closed first, so that everything is written out before the import opens the file by its
        // name.
        file.close();
        await(m_store->importFile(file.fileName()));
        if (firstStays) {
            // Row 0 holds another entry by now: the current row has moved on to the newest, and
            // the scroll position has not left the top.
            QCOMPARE(list->currentIndex().row(), 0);
            QCOMPARE(list->verticalScrollBar()->value(), 0);
        } else {
            // Compares keys, because the row number has grown with each row that came in above.
            QCOMPARE(list->currentIndex().data(TimelineRow::KeyRole).toString(), was);
        }
    }

    // The model follows the store one change at a time and never resets: an entry at the top,
    // one in the middle, a date changed (the row moves), a removal, a summary written again
    // and a sync. After each, its rows are the store's timeline, row for row.
    // A large import, and the sync that sends it, replace the rows in one step each: a screen
    // reader hears of one new list, not of thousands of rows one by one.
    void aLargeImportReplacesTheRowsInOneStep()
    {
        // Nothing is seeded, so the diary starts empty and each of the 600 entries is new to it.
        open(true, {360, 600});
        QList<Entry> entries;
        for (int i = 0; i < 600; ++i) {
            Entry e = Entry::empty(QDate(2024, 1, 1).addDays(i).toString(Qt::ISODate));
            e.text = QString("导入的第%1篇").arg(i);
            entries << e;
        }
        QFile file(m_dir.filePath("import.json"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(diaryToJson(entries, {}));
        file.close();
        TimelineModel* model = m_page->model();
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QCOMPARE(await(m_store->importFile(file.fileName())).entries, 600);
        // Read right after the import and before the wait for the sync, so this one reset belongs
        // to the import alone.
        QCOMPARE(resets.count(), 1);
        QVERIFY(spinUntil([&] { return !m_store->syncing(); }, 60000));
        QVERIFY(resets.count() <= 2); // the sync's answer, read whole
        // The spies were set up before the import, so zero here covers the import and the sync
        // after it. A single row signal would mean that some rows went in one by one.
        QCOMPARE(inserted.count(), 0);
        QCOMPARE(removed.count(), 0);
        QCOMPARE(model->rowCount(), m_store->timeline().size());
    }

    // The spies are never cleared: each count is a running total, so a step also shows that the
    // steps before it raised no signal of that kind beyond their own.
    void theModelFollowsOneChangeAtATime()
    {
        seed(300);
        open(true, {360, 600});
        TimelineModel* model = m_page->model();
        // Checks the model's consistency at each change it signals, and reports a breach as a
        // failure of this test.
        QAbstractItemModelTester tester(model,
                                        QAbstractItemModelTester::FailureReportingMode::QtTest);
        QSignalSpy resets(model, &QAbstractItemModel::modelReset);
        QSignalSpy inserted(model, &QAbstractItemModel::rowsInserted);
        QSignalSpy removed(model, &QAbstractItemModel::rowsRemoved);
        QSignalSpy moved(model, &QAbstractItemModel::rowsMoved);
        QSignalSpy changed(model, &QAbstractItemModel::dataChanged);
        // Compares keys position by position, so it proves the set of rows and their order but not
        // their texts. Changed content is checked through `dataChanged` and the title instead.
        const auto sameAsTheStore = [&] {
            const QList<TimelineItem> items = m_store->timeline();
            if (items.size() != model->rowCount()) return false;
            for (int row = 0; row < model->rowCount(); ++row)
                if (model->index(row).data(TimelineRow::KeyRole) !=
                    TimelineRow::keyOf(items.at(row)))
                    return false;
            return true;
        };
        QVERIFY(sameAsTheStore());

        const Entry top = await(m_store->saveEntry(Entry::empty("2026-12-01"), false, "最上面"));
        QCOMPARE(inserted.count(), 1);
        for (int row = 0; row < model->rowOfKey("entry-" + top.id); ++row)
            QVERIFY(model->item(row).summary()); // the newest entry, under newer summaries only
        QVERIFY(sameAsTheStore());

        const Entry middle = await(m_store->saveEntry(Entry::empty("2026-06-15"), false, "中间"));
        QCOMPARE(inserted.count(), 2);
        // The 168 seeded entries from 2026-06-16 to 2026-11-30 are newer, so the row must be far
        // down.
        QVERIFY(model->rowOfKey("entry-" + middle.id) > 50);
        QVERIFY(sameAsTheStore());

        Entry older = *m_store->entryById("e00010");
        // From 2026-11-20 to 2026-03-01, still inside the seeded range, which goes back to
        // 2026-02-04. The row has to cross many others and be signalled as one move, not as a
        // removal and an insertion.
        older.entryDate = "2026-03-01";
        await(m_store->saveEntry(older, false, "挪到三月"));
        QCOMPARE(moved.count(), 1);
        QVERIFY(sameAsTheStore());
        QCOMPARE(model->index(model->rowOfKey("entry-e00010")).data(TimelineRow::TitleRole),
                 QVariant("第10篇"));

        // Earlier steps may have raised `dataChanged` as well, so only the difference is checked.
        // The date stays as it was, so nothing may move.
        const int changedBefore = changed.count();
        await(m_store->saveEntry(*m_store->entryById("e00020"), false, "只改了字"));
        QCOMPARE(changed.count(), changedBefore + 1);
        QCOMPARE(moved.count(), 1);

        await(m_store->deleteEntry("e00005"));
        // The total of one also shows that the change of date above was not done by removing a
        // row.
        QCOMPARE(removed.count(), 1);
        QCOMPARE(model->rowOfKey("entry-e00005"), -1);
        QVERIFY(sameAsTheStore());

        // Saving and deleting can leave a sync running; the summaries are read once that has
        // ended.
        QVERIFY(spinUntil([&] { return !m_store->syncing(); }));
        QVERIFY(!m_store->summaries().isEmpty());
        const Summary summary = m_store->summaries().last();
        await(m_store->regenerateSummary(summary.periodType, summary.periodKey));
        QVERIFY(sameAsTheStore());
        await(m_store->syncNow());
        QVERIFY(sameAsTheStore());
        // Holds over all the steps together, the regenerated summary and the last sync included.
        QCOMPARE(resets.count(), 0);
    }

    void rowsArePaintedNotBuilt()
    {
        // The page has as many widgets with 2,000 rows as with 2: rows are painted on demand.
        // (Years of entries may bring 那年今日 over the list, with widgets of its own.)
        const auto widgets = [&] {
            qsizetype n = m_page->findChildren<QWidget*>().size();
            // Takes off the widgets inside the card's parent and the parent itself, which is the
            // extra one, so both counts are of the page without the card.
            if (OnThisDayCard* card = m_page->onThisDay())
                n -= card->parentWidget()->findChildren<QWidget*>().size() + 1;
            return n;
        };
        seed(2);
        open(false);
        const qsizetype few = widgets();
        // QtTest calls these two around the whole test only. Calling them by hand gives the second
        // half a new server, store and window.
        cleanup();
        init();
        seed(2000);
        open(false);
        // More rows than entries means that there are summaries as well, so both sorts of row are
        // in the comparison.
        QVERIFY(m_page->model()->rowCount() > 2000);
        QCOMPARE(widgets(), few);
    }

    void accessibility()
    {
        seed(2);
        open(true);
        QAccessibleInterface* list = QAccessible::queryAccessibleInterface(m_page->list());
        QVERIFY(list && list->childCount() >= 2);
        const QString first = list->child(0)->text(QAccessible::Name);
        // The week of Monday 11-30 ends on Sunday 12-06, the date the row shows. By the server's
        // fixed 2026-12-17 that week is over, so its summary exists and stands above both entries.
        QCOMPARE(first, "2026年第49周小结，12月6日 周日 · 2026-W49"); // the week of 11-30
        QVERIFY(!iconButton("搜索")->isVisible());                    // a store without search
        // These buttons are found by their tooltip, and a screen reader must hear the same words
        // as their name.
        for (const QString& name : {QString("写一篇"), QString("设置")}) {
            QAccessibleInterface* button = QAccessible::queryAccessibleInterface(iconButton(name));
            QCOMPARE(button->text(QAccessible::Name), name);
        }
    }
};

// Unlike the model's test this one needs a full `QApplication`, because it builds and shows
// widgets.
QTEST_MAIN(TestTimelinePage)
#include "tst_timeline_page.moc"
