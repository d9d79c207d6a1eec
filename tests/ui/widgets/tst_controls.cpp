/*
 * Drives the shared widgets with synthetic mouse and key events and checks what a user would
 * notice: visibility, text, focus drawing, stacking, answers and timing. Each test slot builds its
 * own widgets, so the slots share only the application's theme, which is applied once before the
 * first of them and switched to dark and back by the colour scheme test. A slot with a matching
 * _data slot runs once per row of that table. Several checks wait in real time, so they depend on
 * the event loop running between steps.
 */
#include "core/util/wait.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

using namespace velloria;

class TestControls : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { applyPaperTheme(*qApp); }

    void iconButtonsAreNamedByTheirTooltip()
    {
        TitleBar bar("标题");
        bar.addAction(new IconButton(icon::settings, "设置"));
        bar.addAction(new IconButton(icon::refresh, "同步"));
        bar.showBack(true);
        const auto buttons = bar.findChildren<IconButton*>();
        // The two added actions and the back button make three.
        QCOMPARE(buttons.size(), 3);
        for (IconButton* b : buttons) {
            QVERIFY(!b->toolTip().isEmpty());
            QCOMPARE(b->accessibleName(), b->toolTip());
        }
        QSignalSpy back(&bar, &TitleBar::back);
        QTest::mouseClick(bar.backButton(), Qt::LeftButton);
        QCOMPARE(back.count(), 1);
    }

    // A field's clear button is there while it holds text and empties it; the style's own,
    // which loads the icon theme and the image plug-ins, stays off.
    void aFieldsClearButton()
    {
        QWidget window;
        auto* field = new QLineEdit(&window);
        QAction* clear = addClearButton(field);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QVERIFY(!field->isClearButtonEnabled());
        QCOMPARE(clear->toolTip(), kClearText);
        QVERIFY(!clear->isVisible());

        QTest::keyClicks(field, "rain");
        QVERIFY(clear->isVisible());
        // The action is associated with the field as well as with the button that shows it, so the
        // field is skipped to find the widget to click.
        QWidget* button = nullptr;
        for (QObject* o : clear->associatedObjects())
            if (o != field && o->isWidgetType()) button = static_cast<QWidget*>(o);
        QVERIFY(button && button->isVisible());
        // The spy starts after the typing, so the changes made by "rain" are not counted and the
        // clear must arrive as a single change.
        QSignalSpy changed(field, &QLineEdit::textChanged);
        QTest::mouseClick(button, Qt::LeftButton);
        QCOMPARE(field->text(), QString());
        QCOMPARE(changed.count(), 1);
        QVERIFY(!clear->isVisible());
        // QLineEdit::setText drops the undo history, so this passes only when clearing goes
        // through the field as an edit.
        QTest::keyClick(field, Qt::Key_Z, Qt::ControlModifier); // undone as any edit
        QCOMPARE(field->text(), QString("rain"));
    }

    // Enter, Return and Space press a focused button of either kind; a disabled one stays put.
    // The keyboard's focus shows as a ring: a focused control is drawn differently.
    void buttonsAnswerTheKeyboard_data()
    {
        QTest::addColumn<int>("key");
        QTest::newRow("Return") << int(Qt::Key_Return);
        QTest::newRow("Enter") << int(Qt::Key_Enter);
        QTest::newRow("Space") << int(Qt::Key_Space);
    }

    void buttonsAnswerTheKeyboard()
    {
        QFETCH(int, key);
        QWidget window;
        auto* row = new QHBoxLayout(&window);
        auto* icon = new IconButton(icon::settings, "设置", &window);
        auto* save = new Button("保存", ButtonKind::Filled, &window);
        auto* other = new Button("别的", ButtonKind::Text, &window);
        row->addWidget(icon);
        row->addWidget(save);
        row->addWidget(other);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // A widget reports keyboard focus only while its window is the active one, which the
        // hasFocus check below relies on.
        QApplication::setActiveWindow(&window);
        for (QAbstractButton* b :
             {static_cast<QAbstractButton*>(icon), static_cast<QAbstractButton*>(save)}) {
            QSignalSpy clicked(b, &QAbstractButton::clicked);
            // Focus is parked on the third button first, so the plain picture shows b without its
            // ring.
            other->setFocus(Qt::TabFocusReason);
            const QImage plain = window.grab(b->geometry()).toImage();
            b->setFocus(Qt::TabFocusReason);
            QVERIFY(b->hasFocus());
            QVERIFY(window.grab(b->geometry()).toImage() != plain); // the ring
            QTest::keyClick(b, Qt::Key(key));
            // wait() sees only signals that arrive after it is called. A click already emitted by
            // the key event makes it time out and return false, and the count then decides.
            QVERIFY(clicked.wait(1000) || clicked.count() == 1);
            QCOMPARE(clicked.count(), 1);
            b->setEnabled(false);
            QTest::keyClick(b, Qt::Key(key));
            // Leaves time for a delayed click to show up; the count must still be 1 from the
            // enabled press.
            QTest::qWait(200);
            QCOMPARE(clicked.count(), 1);
            b->setEnabled(true);
        }
    }

    void bottomMessageStaysFourSeconds()
    {
        QWidget window;
        window.resize(400, 300);
        window.show();
        QLabel* first = showBottomMessage(&window, "第一条");
        // Turns null when the label is deleted, so its end can be observed without touching a dead
        // pointer.
        QPointer<QLabel> guard(first);
        QLabel* second = showBottomMessage(&window, "第二条");
        QVERIFY(second->geometry().bottom() < first->geometry().top()); // stacked, not replaced
        QVERIFY(first->geometry().bottom() <= window.height());
        // The first message must still exist 300 ms before its time is up, and the next wait of
        // 1000 ms lets it go at most about 700 ms late.
        QTest::qWait(kBottomMessageMs - 300);
        QVERIFY(guard);
        QVERIFY(QTest::qWaitFor([&] { return guard.isNull(); }, 1000));
    }

    void pageStack()
    {
        PageStack stack;
        auto* home = new QWidget;
        stack.push(home);
        QVERIFY(!stack.canPop());
        stack.pop(); // never the bottom page
        QCOMPARE(stack.count(), 1);

        auto* entry = new QWidget;
        stack.push(entry, "entry:1");
        QVERIFY(stack.canPop());
        QCOMPARE(stack.currentWidget(), entry);
        QCOMPARE(stack.page("entry:1"), entry);
        auto* again = new QWidget;
        QPointer<QWidget> old(entry);
        stack.push(again, "entry:1"); // the same key replaces the page
        // Home and the replacement: the replaced page no longer counts.
        QCOMPARE(stack.count(), 2);
        QCOMPARE(stack.page("entry:1"), again);
        stack.pop();
        QCOMPARE(stack.currentWidget(), home);
        QCOMPARE(stack.page("entry:1"), nullptr);
        // Polled with the event loop running, so the replaced page may be deleted later than the
        // push that replaced it.
        QVERIFY(QTest::qWaitFor([&] { return old.isNull(); }));
    }

    void confirmation_data()
    {
        QTest::addColumn<QString>("press");
        QTest::addColumn<bool>("answer");
        // The first value is the object name by which the dialog's button is looked up, the second
        // the answer expected from pressing it.
        QTest::newRow("confirm") << "confirm" << true;
        QTest::newRow("cancel") << "cancel" << false;
    }
    void confirmation()
    {
        QFETCH(QString, press);
        QFETCH(bool, answer);
        QWidget window;
        window.show();
        // Scheduled before the question is asked, because the wait for the answer below ends only
        // once a button has been pressed.
        QTimer::singleShot(100, [&] {
            auto* dialog = window.findChild<QDialog*>();
            QVERIFY(dialog && dialog->isModal());
            QTest::mouseClick(dialog->findChild<QPushButton*>(press), Qt::LeftButton);
        });
        QCOMPARE(awaitTask(confirm(&window, "删除这篇日记？", "删除后无法恢复。", "删除")), answer);
    }

    // A button's own rules come after its kind's, and both are written again in the colours
    // of night paper and back.
    void aButtonsOwnRulesFollowTheScheme()
    {
        Button button(QStringLiteral("退出登录"), ButtonKind::Text);
        // The rule is passed as a function rather than a finished string, so it can be evaluated
        // again with the colours of another scheme.
        button.addSheet([] {
            return QStringLiteral("QPushButton { %1 }").arg(sheet::text(ColorRole::Danger));
        });
        // The kind's accent, then the button's own colour after it.
        const auto written = [&](Brightness b) {
            const QString css = button.styleSheet();
            const qsizetype kind = css.indexOf(sheet::name(roleColor(ColorRole::Accent, b)));
            // Without the first test a missing accent would pass: indexOf gives -1, and a danger
            // colour found at 20 is greater than that.
            return kind >= 0 && css.indexOf(sheet::name(roleColor(ColorRole::Danger, b))) > kind;
        };
        QVERIFY(written(Brightness::Light));
        applyPaperTheme(*qApp, Brightness::Dark);
        // Kept in a variable and verified only after the light theme is back, since a failing
        // QVERIFY returns at once and would leave the dark theme to the slots that follow.
        const bool night = written(Brightness::Dark);
        applyPaperTheme(*qApp, Brightness::Light);
        QVERIFY(night);
        QVERIFY(written(Brightness::Light));
    }

    void spinnerHasItsSize()
    {
        Spinner s(36, 3);
        QCOMPARE(s.size(), QSize(36, 36));
        s.show();
        const QImage a = s.grab().toImage();
        // qWait keeps processing events, so the animation can advance between the two pictures.
        QTest::qWait(120);
        QVERIFY(s.grab().toImage() != a); // it turns
    }
};

// Supplies main() and the QApplication that qApp refers to in initTestCase.
QTEST_MAIN(TestControls)
#include "tst_controls.moc"
