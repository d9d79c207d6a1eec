/*
 * Drives a daily diary reminder through simulated days and checks which notifications it sends.
 * Each test pins the clock to a moment, builds a reminder with a counting notifier and a function
 * that answers whether a day is written, then moves the pin and calls check() for each further
 * look. The on/off choice and the time go through static setters and QSettings, so they are shared
 * by every reminder in the process. init() therefore resets them before each test and each data
 * row.
 */
#include "core/reminder/daily_reminder.h"

#include "core/model/clock.h"

#include <QSettings>
#include <QSignalSpy>
#include <QTest>

using namespace velloria;

namespace {

// Keeps what it was asked to show.
class CountingNotifier : public DesktopNotifier {
public:
    QStringList shown;
    // The second argument is dropped. Title and action label are joined as "title / action", so
    // one string comparison covers both.
    void notify(const QString& title, const QString&, const QString& action) override
    {
        shown << title + " / " + action;
    }
};

// The pin is in microseconds while Qt gives milliseconds, hence the factor of 1000.
void pin(const QDateTime& at)
{
    Clock::pin(at.toMSecsSinceEpoch() * 1000);
}

using Looks = QList<QDateTime>;

} // namespace

// The reminder's day, looked at as the app runs through it: the clock is pinned at each look.
class TestDailyReminder : public QObject {
    Q_OBJECT

private slots:
    void initTestCase()
    {
        // A default-constructed QSettings finds its file by these two names, so they must be set
        // before init() clears it. Names of the test's own keep that clear() away from other
        // settings.
        QCoreApplication::setOrganizationName("VelloriaTest");
        QCoreApplication::setApplicationName("tst_daily_reminder");
    }
    void init()
    {
        QSettings().clear();
        // The pin has to come before setEnabled(): the moment of a choice matters to the reminder,
        // as the chosen-after-its-time test shows.
        pin(QDateTime(QDate(2026, 12, 1), QTime(12, 0))); // chosen long before the days looked at
        DailyReminder::setEnabled(true);
    }
    void cleanupTestCase()
    {
        QSettings().clear();
        Clock::pin(std::nullopt);
    }

    // Off by default, at 21:00 unless chosen, kept as "HH:mm".
    void theChoiceIsKept()
    {
        // init() has just turned the reminder on, so the settings are emptied again to see the
        // defaults.
        QSettings().clear();
        QVERIFY(!DailyReminder::enabled());
        QCOMPARE(DailyReminder::time(), QTime(21, 0));
        DailyReminder::setTime(QTime(7, 30));
        QCOMPARE(QSettings().value(DailyReminder::kTimeKey).toString(), "07:30");
        QCOMPARE(DailyReminder::time(), QTime(7, 30));
        // No such hour or minute exists, so reading falls back to 21:00 instead of giving an
        // invalid time.
        QSettings().setValue(DailyReminder::kTimeKey, "25:99"); // a hand-edited file
        QCOMPARE(DailyReminder::time(), QTime(21, 0));
    }

    void aDayOfLooks_data()
    {
        QTest::addColumn<Looks>("looks");
        QTest::addColumn<bool>("enabled");
        QTest::addColumn<std::optional<bool>>("written"); // none: locked
        QTest::addColumn<int>("reminders");
        const QDate d(2026, 12, 17);
        const auto at = [](QDate day, int h, int m) { return QDateTime(day, QTime(h, m)); };
        // Read together, the rows give the rule: a day's reminder needs one look before its time
        // and a later look on the same date at or after it. 20:30 then 23:10 sends one; 20:30 then
        // 22:00 the next day sends none, because that day had no earlier look.
        QTest::newRow("running at its time, nothing written")
            << Looks{at(d, 20, 0), at(d, 21, 0), at(d, 21, 1), at(d, 23, 59)} << true
            << std::optional<bool>(false) << 1;
        QTest::newRow("today written")
            << Looks{at(d, 20, 0), at(d, 21, 0)} << true << std::optional<bool>(true) << 0;
        QTest::newRow("off") << Looks{at(d, 20, 0), at(d, 21, 0)} << false
                             << std::optional<bool>(false) << 0;
        QTest::newRow("started after its time")
            << Looks{at(d, 22, 0), at(d, 23, 0)} << true << std::optional<bool>(false) << 0;
        QTest::newRow("slept through it, woke before midnight: once")
            << Looks{at(d, 20, 30), at(d, 23, 10), at(d, 23, 11), at(d, 23, 40)} << true
            << std::optional<bool>(false) << 1;
        QTest::newRow("slept past midnight: none that night, the next day's at its time")
            << Looks{at(d, 20, 30), at(d.addDays(1), 0, 30), at(d.addDays(1), 21, 0)} << true
            << std::optional<bool>(false) << 1;
        QTest::newRow("slept past midnight and past the next day's time")
            << Looks{at(d, 20, 30), at(d.addDays(1), 22, 0)} << true << std::optional<bool>(false)
            << 0;
        QTest::newRow("locked: cannot tell, no reminder")
            << Looks{at(d, 20, 0), at(d, 21, 0), at(d, 22, 0)} << true << std::optional<bool>()
            << 0;
        // 21:00 sends the first, 9:00 the next morning is too early for another, and 21:05 sends
        // the second.
        QTest::newRow("two days running, one each")
            << Looks{at(d, 20, 0), at(d, 21, 0), at(d.addDays(1), 9, 0), at(d.addDays(1), 21, 5)}
            << true << std::optional<bool>(false) << 2;
    }
    void aDayOfLooks()
    {
        QFETCH(Looks, looks);
        QFETCH(bool, enabled);
        QFETCH(std::optional<bool>, written);
        QFETCH(int, reminders);
        DailyReminder::setEnabled(enabled);
        auto notifier = std::make_unique<CountingNotifier>();
        // The reminder takes ownership of the notifier, so this plain pointer is valid only while
        // the reminder lives, here to the end of the test.
        CountingNotifier* shown = notifier.get();
        // Building the reminder counts as the first look, so the clock must stand at that look
        // beforehand. The loop below then starts from the second one.
        pin(looks.first());
        QList<QDate> asked;
        DailyReminder reminder(std::move(notifier), [&](QDate day) {
            asked << day;
            return written;
        });
        for (const QDateTime& look : looks.mid(1)) {
            pin(look);
            reminder.check();
        }
        QCOMPARE(shown->shown.size(), reminders);
        for (const QString& s : shown->shown)
            QCOMPARE(s, "今天还没写日记 / 写一篇");
        // The diary is asked about the day it is, never another.
        for (const QDate& day : asked)
            QVERIFY(std::any_of(looks.begin(), looks.end(),
                                [&](const QDateTime& l) { return l.date() == day; }));
    }

    // A reminder sent is sent once, also by a second app started that evening; a time changed
    // in the settings is the time from the next look.
    void onceADayAcrossStarts()
    {
        const QDate d(2026, 12, 17);
        pin(QDateTime(d, QTime(20, 0)));
        auto first = std::make_unique<CountingNotifier>();
        CountingNotifier* firstShown = first.get();
        DailyReminder reminder(std::move(first), [](QDate) { return std::optional<bool>(false); });
        // Moved while the clock still says 20:00, so the new time lies ahead and the look at 20:30
        // is due.
        DailyReminder::setTime(QTime(20, 30));
        pin(QDateTime(d, QTime(20, 30)));
        reminder.check();
        QCOMPARE(firstShown->shown.size(), 1);

        // Started again at 20:40 the same day, the time moved to 20:45.
        DailyReminder::setTime(QTime(20, 45));
        pin(QDateTime(d, QTime(20, 40)));
        auto second = std::make_unique<CountingNotifier>();
        CountingNotifier* secondShown = second.get();
        // Built at 20:40, before the 20:45 set above, so the next look would be due but for the
        // reminder already sent. The two objects have separate notifiers, so that fact has to be
        // kept outside either of them.
        DailyReminder again(std::move(second), [](QDate) { return std::optional<bool>(false); });
        pin(QDateTime(d, QTime(20, 45)));
        again.check();
        QCOMPARE(secondShown->shown.size(), 0);
    }

    // Turned on, or its time moved, once that day's time has passed, the reminder begins the next
    // day: no notification a minute after the choice. Chosen before its time, it comes at it.
    void aReminderChosenAfterItsTimeBeginsTomorrow_data()
    {
        QTest::addColumn<QTime>("chosenAt");
        QTest::addColumn<bool>("turnedOn"); // else its time moved to 21:00
        QTest::addColumn<int>("tonight");
        QTest::newRow("turned on after its time") << QTime(21, 30) << true << 0;
        QTest::newRow("turned on half a minute before") << QTime(20, 59, 30) << true << 1;
        QTest::newRow("moved to before now") << QTime(21, 30) << false << 0;
        QTest::newRow("moved to later tonight") << QTime(20, 30) << false << 1;
    }
    void aReminderChosenAfterItsTimeBeginsTomorrow()
    {
        QFETCH(QTime, chosenAt);
        QFETCH(bool, turnedOn);
        QFETCH(int, tonight);
        const QDate d(2026, 12, 17);
        // Sets the state before the choice: either off with the time at 21:00, or on with the time
        // at 22:00. At chosenAt the first is turned on and the second is moved to 21:00, so both
        // end the same way.
        DailyReminder::setEnabled(!turnedOn);
        DailyReminder::setTime(turnedOn ? QTime(21, 0) : QTime(22, 0));
        pin(QDateTime(d, QTime(20, 0)));
        auto notifier = std::make_unique<CountingNotifier>();
        CountingNotifier* shown = notifier.get();
        DailyReminder reminder(std::move(notifier),
                               [](QDate) { return std::optional<bool>(false); });
        pin(QDateTime(d, chosenAt));
        // A look under the old settings just before the choice. With the time at 22:00, even the
        // one at 21:30 sends nothing.
        reminder.check();
        if (turnedOn)
            DailyReminder::setEnabled(true);
        else
            DailyReminder::setTime(QTime(21, 0));
        for (const QTime look : {QTime(21, 0), QTime(21, 31), QTime(23, 0)}) {
            // Keeps the clock from running backwards. For a choice at 21:30 the look at 21:00 is
            // skipped, leaving 21:31 and 23:00; for 20:30 all three are made, and only the first
            // may send.
            if (look <= chosenAt) continue;
            pin(QDateTime(d, look));
            reminder.check();
        }
        QCOMPARE(shown->shown.size(), tonight);
        // The next day needs its own look before 21:00, or the one at 21:00 would find no earlier
        // look that day.
        pin(QDateTime(d.addDays(1), QTime(20, 0)));
        reminder.check();
        pin(QDateTime(d.addDays(1), QTime(21, 0)));
        reminder.check();
        QCOMPARE(shown->shown.size(), tonight + 1);
    }

    // "写一篇" on the notification asks for writing.
    void theActionAsksForWriting()
    {
        auto notifier = std::make_unique<CountingNotifier>();
        DesktopNotifier* raw = notifier.get();
        // The function that tells whether a day is written can be empty here, since check() is not
        // called.
        DailyReminder reminder(std::move(notifier), {});
        // The spy records only what is emitted after it is attached, so it comes before the
        // action.
        QSignalSpy wanted(&reminder, &DailyReminder::writeWanted);
        emit raw->actionInvoked();
        QCOMPARE(wanted.size(), 1);
    }
};

// The class with Q_OBJECT is defined in this .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestDailyReminder)
#include "tst_daily_reminder.moc"
