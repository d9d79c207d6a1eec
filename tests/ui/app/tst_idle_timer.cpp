#include "ui/app/idle_timer.h"

#include <QInputMethodEvent>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QWheelEvent>

#include <functional>

using namespace velloria;
using namespace std::chrono_literals;

using Send = std::function<void(QWidget*)>;
Q_DECLARE_METATYPE(Send)

// The app's idle timer on a clock the test moves: the timer wakes every few milliseconds and
// reads that clock, so minutes pass at once and never pass by themselves.
class TestIdleTimer : public QObject {
    Q_OBJECT

    std::chrono::steady_clock::time_point m_now{};
    std::unique_ptr<IdleTimer> m_timer;
    std::unique_ptr<QSignalSpy> m_idle;
    std::unique_ptr<QLineEdit> m_field;

    void pass(std::chrono::milliseconds time) { m_now += time; }
    // Whether idle() came (once more) by the timer's next few wakes. Never true by mistake;
    // false when the timer, on a machine too busy, has not woken in 300 ms.
    bool told(int times = 1)
    {
        return QTest::qWaitFor([&] { return m_idle->size() >= times; }, 500);
    }

private slots:
    void init()
    {
        m_timer = std::make_unique<IdleTimer>([this] { return m_now; }, 2ms);
        m_idle = std::make_unique<QSignalSpy>(m_timer.get(), &IdleTimer::idle);
        m_field = std::make_unique<QLineEdit>();
        m_field->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_field.get()));
    }

    void cleanup()
    {
        m_field.reset();
        m_idle.reset();
        m_timer.reset();
    }

    void tellsOncePerQuietStretch()
    {
        QCOMPARE(m_timer->limit(), std::optional<std::chrono::milliseconds>(5min));
        pass(5min - 1ms);
        QVERIFY(!told());
        pass(1ms);
        QVERIFY(told());
        pass(60min);
        QVERIFY(!told(2));

        // The next input starts another stretch.
        QTest::keyClick(m_field.get(), Qt::Key_A);
        pass(4min);
        QVERIFY(!told(2));
        pass(1min);
        QVERIFY(told(2));
        QCOMPARE(m_idle->size(), 2);
    }

    void whatCountsAsInput_data()
    {
        QTest::addColumn<Send>("send");
        QTest::addColumn<bool>("input");

        QTest::newRow("key") << Send([](QWidget* w) { QTest::keyClick(w, Qt::Key_A); }) << true;
        QTest::newRow("click") << Send([](QWidget* w) { QTest::mouseClick(w, Qt::LeftButton); })
                               << true;
        QTest::newRow("pointer move")
            << Send([](QWidget* w) { QTest::mouseMove(w, QPoint(5, 5)); }) << true;
        QTest::newRow("wheel") << Send([](QWidget* w) {
            QWheelEvent wheel(QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), {}, QPoint(0, 120),
                              Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(w, &wheel);
        }) << true;
        // Chinese typed through an input method comes as committed text, without a key.
        QTest::newRow("input method text") << Send([](QWidget* w) {
            QInputMethodEvent text;
            text.setCommitString(QStringLiteral("雨"));
            QCoreApplication::sendEvent(w, &text);
        }) << true;
        QTest::newRow("repaint") << Send([](QWidget* w) { w->repaint(); }) << false;
        QTest::newRow("resize") << Send([](QWidget* w) { w->resize(w->size() + QSize(10, 10)); })
                                << false;
        QTest::newRow("text set by the app")
            << Send([](QWidget* w) { static_cast<QLineEdit*>(w)->setText("x"); }) << false;
    }

    void whatCountsAsInput()
    {
        QFETCH(Send, send);
        QFETCH(bool, input);

        pass(4min);
        send(m_field.get());
        pass(2min);
        QCOMPARE(told(), !input);
        if (input) {
            pass(3min);
            QVERIFY(told());
        }
    }

    void never()
    {
        for (const auto limit : {std::optional<std::chrono::milliseconds>(),
                                 std::optional<std::chrono::milliseconds>(0ms)}) {
            m_timer->setLimit(limit);
            QCOMPARE(m_timer->limit(), std::nullopt);
            pass(24h * 365);
            QVERIFY(!told());
        }
        // A limit set counts from then.
        m_timer->setLimit(1min);
        pass(1min - 1ms);
        QVERIFY(!told());
        pass(1ms);
        QVERIFY(told());
    }

    // While the app is locked, no count; after unlocking, a fresh one.
    void stopAndRestart()
    {
        m_timer->setLimit(1min);
        m_timer->stop();
        pass(10min);
        QTest::keyClick(m_field.get(), Qt::Key_A);
        pass(10min);
        QVERIFY(!told());
        m_timer->restart();
        pass(1min - 1ms);
        QVERIFY(!told());
        pass(1ms);
        QVERIFY(told());
    }

    // The app's own clock and timer: a short limit does pass.
    void onTheSteadyClock()
    {
        IdleTimer timer;
        QSignalSpy idle(&timer, &IdleTimer::idle);
        timer.setLimit(20ms);
        QVERIFY(idle.wait(5000));
        QCOMPARE(idle.size(), 1);
    }
};

QTEST_MAIN(TestIdleTimer)
#include "tst_idle_timer.moc"
