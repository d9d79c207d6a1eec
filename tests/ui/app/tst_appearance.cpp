#include "ui/app/appearance.h"

#include "core/store/store.h"
#include "support/stand_in.h"
#include "support/widget_probe.h"
#include "ui/app/book_shell.h"
#include "ui/pages/entry_page.h"
#include "ui/pages/lock_page.h"
#include "ui/pages/login_page.h"
#include "ui/pages/settings_page.h"
#include "ui/pages/timeline_page.h"
#include "ui/widgets/appearance_section.h"
#include "ui/widgets/controls.h"
#include "ui/widgets/passcode_dialog.h"

#ifdef VELLORIA_TEST_PORTAL
#include "platform/dbus_appearance.h"
#include "support/fake_desktop.h"
#include "support/fake_portal.h"
#endif

#include <QAccessible>
#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QVBoxLayout>

using namespace velloria;
using namespace velloria::test;
using Choice = Appearance::Choice;
using Scheme = DesktopAppearance::Scheme;

namespace {

// A desktop that says what the test tells it to, and keeps what the app asked of it.
class SaidDesktop : public DesktopAppearance {
public:
    void say(Scheme scheme) { tell(scheme); }
    void paintAppIn(std::optional<Scheme> chosen) override { appPaintedIn = chosen; }
    std::optional<Scheme> appPaintedIn;
};

// How many of `shot`'s pixels in `area` are within `step` of `color`.
int countOf(const QImage& shot, QRgb color, const QRect& area, int step = 6)
{
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QRgb p = shot.pixel(x, y);
            n += std::abs(qRed(p) - qRed(color)) <= step &&
                 std::abs(qGreen(p) - qGreen(color)) <= step &&
                 std::abs(qBlue(p) - qBlue(color)) <= step;
        }
    return n;
}

// How many of `shot`'s pixels are brighter than night paper's ink, its lightest colour.
int brighterThanInk(const QImage& shot)
{
    const int ink = QColor(roleColor(ColorRole::Ink, Brightness::Dark)).value();
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x)
            n += QColor(shot.pixel(x, y)).value() > ink + 2;
    return n;
}

} // namespace

// 外观: the scheme chosen, or the desktop's, painted at once on every window open, and kept.
class TestAppearance : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<StandIn> m_server;
    std::unique_ptr<DiaryStore> m_store;
    std::unique_ptr<BookShell> m_book;

    // The book with an entry open on its right page.
    EntryPage* openBook()
    {
        m_server = std::make_unique<StandIn>([] { return QDate(2026, 12, 17); });
        m_store = signedInStore(*m_server, m_dir.filePath(QTest::currentTestFunction()));
        spinUntil([&] { return !m_store->syncing(); });
        const Entry entry =
            await(m_store->saveEntry(Entry::empty("2026-12-01"), false, "夜里写的一行字"));
        m_book = std::make_unique<BookShell>(*m_store);
        m_book->resize(1000, 700);
        m_book->show();
        if (!QTest::qWaitForWindowExposed(m_book.get())) return nullptr;
        TimelinePage* left = m_book->timeline();
        const QRect row = left->list()->visualRect(
            left->model()->index(left->model()->rowOfKey("entry-" + entry.id)));
        QTest::mouseClick(left->list()->viewport(), Qt::LeftButton, {}, row.center());
        return qobject_cast<EntryPage*>(m_book->rightPage());
    }
    void paint(Brightness brightness) { applyPaperTheme(*qApp, brightness); }

private slots:
    void initTestCase() { QSettings().clear(); }
    void init()
    {
        QSettings().clear();
        paint(Brightness::Light);
    }
    void cleanup()
    {
        if (m_store) spinUntil([&] { return !m_store->syncing(); });
        m_book.reset();
        m_store.reset();
        m_server.reset();
        paint(Brightness::Light);
    }

    // Choosing 深色 while an entry, the timeline and a dialog are open repaints each of them on
    // night paper at once: the same widgets, the typing kept; 浅色 brings back the day's
    // picture exactly; a page opened at night opens on night paper.
    void everyOpenWindowChangesAtOnce()
    {
        EntryPage* entry = openBook();
        QVERIFY(entry);
        QPointer<EntryPage> kept = entry;
        entry->textField()->setPlainText("夜里写的一行字，又添了半句");
        QCoro::Task<bool> asking =
            confirm(m_book.get(), "删除这篇日记？", "删除后不可恢复。", "删除");
        QDialog* dialog = openDialog();
        QVERIFY(dialog);
        QVERIFY(QTest::qWaitForWindowExposed(dialog));
        const auto shots = [&] {
            return std::pair{m_book->grab().toImage(), dialog->grab().toImage()};
        };
        const auto [dayBook, dayDialog] = shots();
        const QRect right(m_book->rightPage()->geometry());
        const QRect timeline(m_book->timeline()->geometry());
        const QRect text = entry->textField()->geometry().translated(
            entry->textField()->parentWidget()->mapTo(m_book.get(), QPoint()));
        for (const auto& [shot, area] : {std::pair{dayBook, right}, std::pair{dayBook, timeline}})
            QVERIFY(countOf(shot, roleColor(ColorRole::Paper, Brightness::Light), area) >
                    area.width() * area.height() / 3);

        Appearance::instance().choose(Choice::Dark);
        QCOMPARE(brightness(), Brightness::Dark);
        const auto [nightBook, nightDialog] = shots();
        const auto night = [](ColorRole role) { return roleColor(role, Brightness::Dark); };
        // The paper of the entry, the timeline's cards and the dialog; the entry's words in
        // night ink; the timeline's title in it too; nothing left in the day's paper or ink.
        for (const QRect& area : {right, timeline}) {
            QVERIFY(countOf(nightBook, night(ColorRole::Paper), area) >
                    area.width() * area.height() / 3);
            QCOMPARE(countOf(nightBook, roleColor(ColorRole::Paper, Brightness::Light), area, 1),
                     0);
        }
        // Nothing anywhere brighter than the night's ink: no light paper, field or button left.
        QCOMPARE(brighterThanInk(nightBook), 0);
        QCOMPARE(brighterThanInk(nightDialog), 0);
        QVERIFY(countOf(nightBook, night(ColorRole::Ink), text) > 30);
        QVERIFY(countOf(nightBook, night(ColorRole::Ink), timeline) > 30);
        QVERIFY(countOf(nightBook, night(ColorRole::Desk),
                        QRect(timeline.right() + 1, 0, 16, 700)) > 16 * 300);
        QVERIFY(countOf(nightDialog, night(ColorRole::Paper), nightDialog.rect()) >
                nightDialog.width() * nightDialog.height() / 2);
        QVERIFY(countOf(nightDialog, night(ColorRole::Ink), nightDialog.rect()) > 30);
        // Its buttons' labels in the night's accent.
        auto* ok = dialog->findChild<QPushButton*>("confirm");
        const QImage button = ok->grab().toImage();
        QVERIFY(countOf(button, night(ColorRole::Accent), button.rect()) > 20);
        QVERIFY(kept);
        QCOMPARE(entry->textField()->toPlainText(), "夜里写的一行字，又添了半句");
        // Emptied, the field's hint in the night's muted ink.
        entry->textField()->clear();
        QVERIFY(countOf(m_book->grab().toImage(), night(ColorRole::Muted), text) > 30);
        entry->textField()->setPlainText("夜里写的一行字，又添了半句");

        Appearance::instance().choose(Choice::Light);
        const auto [againBook, againDialog] = shots();
        QCOMPARE(againBook, dayBook);
        QCOMPARE(againDialog, dayDialog);

        dialog->reject();
        QVERIFY(!await(std::move(asking)));
        Appearance::instance().choose(Choice::Dark);
        m_book->openSettings();
        auto* settings = qobject_cast<SettingsPage*>(m_book->rightPage());
        QVERIFY(settings);
        const QImage opened = m_book->grab(m_book->rightPage()->geometry()).toImage();
        QVERIFY(countOf(opened, night(ColorRole::Paper), opened.rect()) >
                opened.width() * opened.height() / 3);
        QCOMPARE(countOf(opened, roleColor(ColorRole::Paper, Brightness::Light), opened.rect()), 0);
    }

    // A widget's own sheet holds the colours it had when it was set: every such sheet is written
    // again at a change, the pages of words, the year's record and the passcode fields included.
    void everySheetOfItsOwnFollows()
    {
        QVERIFY(openBook());
        m_book->openWritingRecord();
        LockPage lock;
        LoginPage login(*m_store);
        PasscodeDialog dialog(PasscodeDialog::Mode::Set);
        for (QWidget* w : {static_cast<QWidget*>(&lock), static_cast<QWidget*>(&login),
                           static_cast<QWidget*>(&dialog)}) {
            w->show();
            QVERIFY(QTest::qWaitForWindowExposed(w));
        }
        QApplication::processEvents();
        Appearance::instance().choose(Choice::Dark);
        QSet<QRgb> day; // the day's colours that night paper has not
        for (int i = 0; i <= int(ColorRole::AccentText); ++i)
            day.insert(roleColor(ColorRole(i), Brightness::Light));
        for (int i = 0; i <= int(ColorRole::AccentText); ++i)
            day.remove(roleColor(ColorRole(i), Brightness::Dark));
        int sheets = 0;
        for (QWidget* w : QApplication::allWidgets()) {
            if (w->styleSheet().isEmpty() || !w->isVisible()) continue;
            ++sheets;
            for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text})
                QVERIFY2(!day.contains(w->palette().color(role).rgb()),
                         qPrintable(QString("%1 %2").arg(w->metaObject()->className(),
                                                         w->styleSheet().left(60))));
        }
        QVERIFY(sheets > 10);
    }

    // The choice with the desktop's word: 跟随系统 paints what the desktop says (no preference
    // being the day's paper) and nothing before it says; 浅色 and 深色 hold whatever it says and
    // are told to it; the scheme painted is kept for the next start.
    void followsTheDesktopWhileChosen()
    {
        QCOMPARE(Appearance::instance().choice(), Choice::FollowSystem);
        QCOMPARE(Appearance::atStart(), Brightness::Light);
        auto owned = std::make_unique<SaidDesktop>();
        SaidDesktop* desktop = owned.get();
        Appearance::instance().follow(std::move(owned));
        QCOMPARE(brightness(), Brightness::Light);
        QCOMPARE(desktop->appPaintedIn, std::optional<Scheme>());

        desktop->say(Scheme::Dark);
        QCOMPARE(brightness(), Brightness::Dark);
        QCOMPARE(Appearance::atStart(), Brightness::Dark);
        desktop->say(Scheme::NoPreference);
        QCOMPARE(brightness(), Brightness::Light);
        QCOMPARE(Appearance::atStart(), Brightness::Light);

        Appearance::instance().choose(Choice::Dark);
        QCOMPARE(brightness(), Brightness::Dark);
        QCOMPARE(desktop->appPaintedIn, Scheme::Dark);
        desktop->say(Scheme::Light);
        QCOMPARE(brightness(), Brightness::Dark);
        QCOMPARE(Appearance::atStart(), Brightness::Dark);

        Appearance::instance().choose(Choice::FollowSystem);
        QCOMPARE(desktop->appPaintedIn, std::optional<Scheme>());
        QCOMPARE(brightness(), Brightness::Light); // the desktop said light meanwhile

        Appearance::instance().choose(Choice::Light);
        desktop->say(Scheme::Dark);
        QCOMPARE(brightness(), Brightness::Light);
        QCOMPARE(QSettings().value(Appearance::kChoiceKey).toString(), "light");
        QCOMPARE(Appearance::atStart(), Brightness::Light);
    }

    // A start paints what was painted last while it follows a desktop that has not said
    // anything (or never will), and what was chosen otherwise; a word it does not know is to
    // follow the desktop.
    void startsInTheSchemePaintedLast_data()
    {
        QTest::addColumn<QString>("choice");
        QTest::addColumn<QString>("painted");
        QTest::addColumn<Brightness>("expected");
        QTest::newRow("never chosen") << QString() << QString() << Brightness::Light;
        QTest::newRow("following, dark last") << "system"
                                              << "dark" << Brightness::Dark;
        QTest::newRow("following, light last") << "system"
                                               << "light" << Brightness::Light;
        QTest::newRow("dark chosen") << "dark"
                                     << "light" << Brightness::Dark;
        QTest::newRow("light chosen") << "light"
                                      << "dark" << Brightness::Light;
        QTest::newRow("a word it does not know") << "sepia"
                                                 << "dark" << Brightness::Dark;
    }
    void startsInTheSchemePaintedLast()
    {
        QFETCH(QString, choice);
        QFETCH(QString, painted);
        QFETCH(Brightness, expected);
        QSettings settings;
        if (!choice.isNull()) settings.setValue(Appearance::kChoiceKey, choice);
        if (!painted.isNull()) settings.setValue(Appearance::kPaintedKey, painted);
        QCOMPARE(Appearance::atStart(), expected);
        // A desktop that never answers leaves it so.
        paint(expected);
        Appearance::instance().follow(std::make_unique<DesktopAppearance>());
        QCOMPARE(brightness(), expected);
    }

    // The settings' 外观 by keyboard: three choices named by their labels, the one chosen where
    // Tab lands, the arrows choosing the next at once.
    void theSectionByKeyboard()
    {
        QWidget window;
        auto* section = new AppearanceSection(Appearance::instance(), &window);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        for (const auto& [choice, label] :
             {std::pair{Choice::FollowSystem, "跟随系统"}, std::pair{Choice::Light, "浅色"},
              std::pair{Choice::Dark, "深色"}}) {
            QRadioButton* button = section->button(choice);
            QCOMPARE(button->text(), QString(label));
            QCOMPARE(QAccessible::queryAccessibleInterface(button)->text(QAccessible::Name),
                     QString(label));
            // Tab stops at the one chosen only.
            QCOMPARE(bool(button->focusPolicy() & Qt::TabFocus), button->isChecked());
        }
        QVERIFY(section->button(Choice::FollowSystem)->isChecked());
        // Shown with 深色 chosen, Tab comes to 深色.
        {
            Appearance::instance().choose(Choice::Dark);
            QWidget other;
            auto* before = new QPushButton("before", &other);
            auto* again = new AppearanceSection(Appearance::instance(), &other);
            auto* column = new QVBoxLayout(&other);
            column->addWidget(before);
            column->addWidget(again);
            other.show();
            QVERIFY(QTest::qWaitForWindowExposed(&other));
            QApplication::setActiveWindow(&other);
            before->setFocus(Qt::TabFocusReason);
            QTest::keyClick(before, Qt::Key_Tab);
            QCOMPARE(QApplication::focusWidget(), again->button(Choice::Dark));
            Appearance::instance().choose(Choice::FollowSystem);
        }
        QApplication::setActiveWindow(&window);
        section->button(Choice::FollowSystem)->setFocus(Qt::TabFocusReason);
        QCOMPARE(QApplication::focusWidget(), section->button(Choice::FollowSystem));
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(QApplication::focusWidget(), section->button(Choice::Light));
        QCOMPARE(Appearance::instance().choice(), Choice::Light);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
        QCOMPARE(Appearance::instance().choice(), Choice::Dark);
        QCOMPARE(brightness(), Brightness::Dark);
        QVERIFY(section->button(Choice::Dark)->isChecked());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
        QCOMPARE(brightness(), Brightness::Light);
        // Chosen elsewhere: shown here.
        Appearance::instance().choose(Choice::FollowSystem);
        QVERIFY(section->button(Choice::FollowSystem)->isChecked());
    }

#ifdef VELLORIA_TEST_PORTAL
    // Through the desktop portal on a private bus: the first window is painted in the scheme of
    // last time while the portal keeps its answer; the answer, and each SettingChanged after it,
    // repaints it; a bus without a portal leaves the scheme painted last.
    void followsThePortal()
    {
        PrivateBus bus;
        if (bus.address().isEmpty()) QSKIP("no dbus-daemon to run a private bus with");
        QSettings().setValue(Appearance::kPaintedKey, "dark");
        paint(Appearance::atStart());
        {
            auto missing = std::make_unique<DBusAppearance>(bus.connect("no-portal"));
            QSignalSpy answered(missing.get(), &DBusAppearance::answered);
            Appearance::instance().follow(std::move(missing));
            QVERIFY(answered.wait(10000));
            QCOMPARE(brightness(), Brightness::Dark);
        }
        FakePortal portal(bus.connect("portal"));
        portal.holdAnswers = true;
        portal.colorScheme = QVariant::fromValue(uint(2));
        EntryPage* entry = openBook();
        QVERIFY(entry);
        QElapsedTimer made;
        made.start();
        auto appearance = std::make_unique<DBusAppearance>(bus.connect("app"));
        DBusAppearance* watched = appearance.get();
        Appearance::instance().follow(std::move(appearance));
        QVERIFY2(made.elapsed() < 500, QByteArray::number(made.elapsed()));
        QTRY_COMPARE(portal.questions, 1);
        const QRect right(m_book->rightPage()->geometry());
        QVERIFY(countOf(m_book->grab().toImage(), roleColor(ColorRole::Paper, Brightness::Dark),
                        right) > right.width() * right.height() / 3);

        QSignalSpy answered(watched, &DBusAppearance::answered);
        portal.answer();
        QVERIFY(answered.wait(10000));
        QCOMPARE(brightness(), Brightness::Light);
        QVERIFY(countOf(m_book->grab().toImage(), roleColor(ColorRole::Paper, Brightness::Light),
                        right) > right.width() * right.height() / 3);

        QSignalSpy changed(watched, &DesktopAppearance::changed);
        portal.change(QVariant::fromValue(uint(1)));
        QVERIFY(changed.wait(10000));
        QCOMPARE(brightness(), Brightness::Dark);
        QVERIFY(countOf(m_book->grab().toImage(), roleColor(ColorRole::Paper, Brightness::Dark),
                        right) > right.width() * right.height() / 3);
        QCOMPARE(Appearance::atStart(), Brightness::Dark);
        Appearance::instance().follow(std::make_unique<DesktopAppearance>());
    }
#endif
};

QTEST_MAIN(TestAppearance)
#include "tst_appearance.moc"
