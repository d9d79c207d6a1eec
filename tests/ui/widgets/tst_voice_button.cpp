/*
 * Drives a VoiceButton through its Idle, Recording and Transcribing phases and checks its look,
 * its messages, the recorder calls and the text it hands out. The button is given two callbacks:
 * one passes the path of a recording to the store, the other makes a recorder that follows the
 * shared script. A typical case sets up the script or a server fault first, holds the button past
 * the platform's delay, waits for a phase with settle and then releases. Text arrives through
 * textReady in m_texts, while failures are read as bottom messages on the window.
 */
#include "core/store/store.h"
#include "ui/theme.h"
#include "ui/widgets/voice_button.h"

#include "support/fake_recorder.h"
#include "support/stand_in.h"
#include "support/widget_probe.h"

#include <QAccessible>
#include <QApplication>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

using namespace velloria;
using namespace velloria::test;
using namespace std::chrono_literals;

// The hold-to-talk button with a scripted microphone and the stand-in server behind the store.
class TestVoiceButton : public QObject {
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<StandIn> m_server;
    std::unique_ptr<DiaryStore> m_store;
    // Shared with every FakeRecorder the button asks for, so a case can change the behaviour
    // between recordings and still read the counters after a recorder is gone.
    std::shared_ptr<RecorderScript> m_mic;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child; it dangles once the window is reset.
    VoiceButton* m_button = nullptr;
    // Each text the button has emitted, in order. The size therefore also proves that nothing was
    // emitted twice.
    QStringList m_texts;

    QStringList messages() const { return bottomMessages(m_window.get()); }
    void press() { QTest::mousePress(m_button, Qt::LeftButton); }
    void release() { QTest::mouseRelease(m_button, Qt::LeftButton); }
    // Returns with the button still down, 80 ms after the platform's press-and-hold interval, so
    // that the hold has been noticed. The caller has to release.
    void holdPastTheDelay()
    {
        press();
        QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 80);
    }
    // Waits for the phase instead of testing it at once, since recording and transcription begin
    // and end in the event loop. A phase that is over too quickly can be missed, which is why some
    // cases delay the server's reply.
    bool settle(VoiceButton::Phase phase)
    {
        return spinUntil([&] { return m_button->phase() == phase; });
    }

private slots:
    void initTestCase() { applyPaperTheme(*qApp); }
    // Runs before each case and again before each data row, so phases, counters and collected
    // texts start afresh.
    void init()
    {
        m_server = std::make_unique<StandIn>();
        m_store = signedInStore(*m_server,
                                m_dir.filePath(QString("%1.db").arg(QTest::currentTestFunction())));
        m_mic = std::make_shared<RecorderScript>();
        m_texts.clear();
        m_window = std::make_unique<QWidget>();
        m_window->resize(400, 300);
        // The callback keeps this raw pointer, so the store has to outlive the button.
        DiaryStore* store = m_store.get();
        m_button = new VoiceButton([store](QString path) { return store->transcribe(path); },
                                   [mic = m_mic] { return std::make_unique<FakeRecorder>(mic); },
                                   m_window.get());
        connect(m_button, &VoiceButton::textReady, this, [this](QString t) { m_texts << t; });
        m_button->move(100, 200);
        m_button->resize(m_button->sizeHint());
        m_window->show();
    }
    // Tears down from user to used: the window takes the button and its callbacks with it, then
    // goes the store they call, then the server the store talks to. Resetting a pointer that a
    // case has already emptied does nothing.
    void cleanup()
    {
        m_window.reset();
        m_store.reset();
        m_server.reset();
    }

    void looksByPhase();
    void recordAndTranscribe();
    void shortPressDoesNothing();
    void holdingSpaceRecords();
    void permissionRefused();
    void transcriptions_data();
    void transcriptions();
    void unreachableServer();
    void liftBeforeTheRecorderHasBegun();
    void pressesWhileTranscribingAreIgnored();
    void closingWhileRecordingReleases();
    void recorderThatCannotStart();
};

void TestVoiceButton::looksByPhase()
{
    QCOMPARE(m_button->phase(), VoiceButton::Phase::Idle);
    QCOMPARE(m_button->label(), "按住说话");
    const QImage idle = m_button->grab().toImage();
    // Sampled at mid-width just below the top edge, to read the background and not the label.
    QCOMPARE(QColor(idle.pixel(idle.width() / 2, 3)).rgb(), roleColor(ColorRole::Paper));

    holdPastTheDelay();
    QVERIFY(settle(VoiceButton::Phase::Recording));
    QCOMPARE(m_button->label(), "松手转写…");
    // The label must end in the single character U+2026; three full stops would make right(1)
    // return ".".
    QCOMPARE(m_button->label().right(1), QString(QChar(0x2026)));
    const QImage recording = m_button->grab().toImage();
    QCOMPARE(QColor(recording.pixel(recording.width() / 2, 3)).rgb(), roleColor(ColorRole::Accent));
    QCOMPARE(m_button->accessibleName(), "松手转写…");

    // Holding the reply back for 400 ms keeps the button in Transcribing long enough to be seen
    // and grabbed.
    m_server->fail(
        {.path = "/api/voice/transcribe", .kind = server::Fault::Kind::Delay, .delay = 400ms});
    release();
    QVERIFY(settle(VoiceButton::Phase::Transcribing));
    QCOMPARE(m_button->label(), "转写中…");
    const QImage busy = m_button->grab().toImage();
    QCOMPARE(QColor(busy.pixel(busy.width() / 2, 3)).rgb(),
             roleColor(ColorRole::Paper)); // looks idle
    QVERIFY(settle(VoiceButton::Phase::Idle));
}

void TestVoiceButton::recordAndTranscribe()
{
    holdPastTheDelay();
    QVERIFY(settle(VoiceButton::Phase::Recording));
    const QString path = m_mic->path;
    QVERIFY(QFileInfo(path).fileName().startsWith("voice_"));
    QVERIFY(path.endsWith(".m4a"));
    // The name is "voice_" plus the milliseconds since the epoch: for voice_1700000000000.m4a,
    // dropping the extension and the 6 characters of the prefix leaves 1700000000000. It has to
    // lie within 10 seconds of now.
    const qint64 stamp = QFileInfo(path).completeBaseName().mid(6).toLongLong();
    QVERIFY(std::abs(stamp - QDateTime::currentMSecsSinceEpoch()) < 10000);
    QCOMPARE(QFileInfo(path).absolutePath(), QFileInfo(QDir::tempPath()).absoluteFilePath());
    QCOMPARE(m_mic->settings.bitRate, 128000);
    QCOMPARE(m_mic->settings.sampleRate, 44100);
    QCOMPARE(m_mic->settings.channels, 2);
    QVERIFY(!m_mic->settings.autoGainControl && !m_mic->settings.echoCancellation &&
            !m_mic->settings.noiseSuppression);

    release();
    QVERIFY(settle(VoiceButton::Phase::Idle));
    QCOMPARE(m_texts.size(), 1);
    QVERIFY(m_texts.first().contains(QFileInfo(path).fileName())); // the upload's file name
    // The recording is temporary and has to be gone by the time the button is idle again.
    QVERIFY(!QFile::exists(path));
    QVERIFY(messages().isEmpty());
}

// To the keyboard and to assistive technology it is a push button named by its label; Space
// held on it records as the held mouse does (the key's own repeats change nothing).
void TestVoiceButton::holdingSpaceRecords()
{
    QVERIFY(m_button->focusPolicy() & Qt::TabFocus);
    QAccessibleInterface* a11y = QAccessible::queryAccessibleInterface(m_button);
    QCOMPARE(a11y->role(), QAccessible::Button);
    QCOMPARE(a11y->text(QAccessible::Name), "按住说话");

    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QApplication::setActiveWindow(m_window.get());
    m_button->clearFocus(); // the window's only focus stop takes the focus by itself
    const QImage plain = m_window->grab(m_button->geometry()).toImage();
    m_button->setFocus(Qt::TabFocusReason);
    QVERIFY(m_button->hasFocus());
    QVERIFY(m_window->grab(m_button->geometry()).toImage() != plain); // the keyboard's ring
    QTest::keyPress(m_button, Qt::Key_Space);
    const int hold = QGuiApplication::styleHints()->mousePressAndHoldInterval();
    // Six steps of a quarter make one and a half times the hold interval. If a repeat counted as a
    // real release or press, the hold would keep restarting and never be reached, or the recording
    // would end early. The events are built by hand to set the auto-repeat flag, the last
    // argument.
    for (int i = 0; i < 6; ++i) { // the key repeats while it is held
        QTest::qWait(hold / 4);
        QKeyEvent up(QEvent::KeyRelease, Qt::Key_Space, Qt::NoModifier, " ", true);
        QApplication::sendEvent(m_button, &up);
        QKeyEvent down(QEvent::KeyPress, Qt::Key_Space, Qt::NoModifier, " ", true);
        QApplication::sendEvent(m_button, &down);
    }
    QVERIFY(settle(VoiceButton::Phase::Recording));
    QTest::keyRelease(m_button, Qt::Key_Space);
    QVERIFY(settle(VoiceButton::Phase::Idle));
    QCOMPARE(m_texts.size(), 1);
    QCOMPARE(m_mic->starts, 1);

    // A tap of Space is no hold.
    QTest::keyClick(m_button, Qt::Key_Space);
    // Waits past the hold interval after the key is up, so that a hold timer left running would
    // show as a second start.
    QTest::qWait(hold + 100);
    QCOMPARE(m_button->phase(), VoiceButton::Phase::Idle);
    QCOMPARE(m_mic->starts, 1);
}

void TestVoiceButton::shortPressDoesNothing()
{
    press();
    QTest::qWait(100);
    release();
    QTest::qWait(QGuiApplication::styleHints()->mousePressAndHoldInterval() + 100);
    QCOMPARE(m_button->phase(), VoiceButton::Phase::Idle);
    // Permission is asked for only once the hold is reached, so a mere tap must not query it.
    QCOMPARE(m_mic->permissionQueries, 0);
    QVERIFY(messages().isEmpty());
}

void TestVoiceButton::permissionRefused()
{
    m_mic->permission = false;
    for (int i = 1; i <= 2; ++i) {
        holdPastTheDelay();
        // The count reaches 2 in the second round because the first message is still on display,
        // so both rounds have to fit into one message's lifetime.
        QVERIFY(spinUntil([&] { return messages().size() == i; }));
        release();
        QCOMPARE(m_button->phase(), VoiceButton::Phase::Idle);
        QCOMPARE(m_button->label(), "按住说话");
        QCOMPARE(m_mic->permissionQueries, i); // asked again on every press
    }
    QCOMPARE(messages().first(), "没有麦克风权限，请在系统设置里允许");
    QCOMPARE(m_mic->starts, 0);
}

void TestVoiceButton::transcriptions_data()
{
    QTest::addColumn<QString>("reply");
    QTest::addColumn<QStringList>("inserted");
    // The doubled backslashes leave JSON escapes in the body, so the newline and tab only appear
    // once the reply is parsed, and are then trimmed off.
    QTest::newRow("padded") << "{\"text\":\"  \\n 今天很好 \\t\"}" << QStringList{"今天很好"};
    // Nothing but white space means no signal at all: the expected list is empty and does not hold
    // an empty string.
    QTest::newRow("only white space") << "{\"text\":\" \\n\\t \"}" << QStringList{};
    QTest::newRow("empty") << "{\"text\":\"\"}" << QStringList{};
}

void TestVoiceButton::transcriptions()
{
    QFETCH(QString, reply);
    QFETCH(QStringList, inserted);
    // Set before the recording starts, so that the upload triggered by the release is answered
    // with this body.
    m_server->fail({.path = "/api/voice/transcribe", .status = 200, .body = reply.toStdString()});
    holdPastTheDelay();
    QVERIFY(settle(VoiceButton::Phase::Recording));
    release();
    QVERIFY(settle(VoiceButton::Phase::Idle));
    QCOMPARE(m_texts, inserted);
    QVERIFY(messages().isEmpty());
    QVERIFY(!QFile::exists(m_mic->path));
}

void TestVoiceButton::unreachableServer()
{
    const QString url = m_server->url();
    m_server.reset(); // nobody answers any more
    holdPastTheDelay();
    QVERIFY(settle(VoiceButton::Phase::Recording));
    release();
    // A refused connection can fail so fast that Transcribing is already over when the phase is
    // looked at. Either later phase is accepted here, and only the return to Idle is insisted on.
    QVERIFY(spinUntil([&] { return m_button->phase() != VoiceButton::Phase::Recording; }));
    QVERIFY(m_button->phase() == VoiceButton::Phase::Transcribing ||
            m_button->phase() == VoiceButton::Phase::Idle);
    QVERIFY(settle(VoiceButton::Phase::Idle));
    // Comparing the whole list also shows that the failure is reported once.
    QCOMPARE(messages(), QStringList{"转写失败，请重录或直接打字"});
    QCOMPARE(m_button->label(), "按住说话");
    QVERIFY(m_texts.isEmpty());
    QVERIFY(!QFile::exists(m_mic->path));
}

void TestVoiceButton::liftBeforeTheRecorderHasBegun()
{
    // The recorder needs 600 ms to begin, while holdPastTheDelay returns about 80 ms after the
    // hold is noticed, so the release falls into the gap between the two.
    m_mic->startDelay = 600ms;
    holdPastTheDelay();
    release(); // still "idle": ignored
    QCOMPARE(m_button->phase(), VoiceButton::Phase::Idle);
    QVERIFY(settle(VoiceButton::Phase::Recording)); // the recording begins all the same and runs on
    QCOMPARE(m_mic->stops, 0);
    holdPastTheDelay();
    release(); // the next long press ends it
    QVERIFY(settle(VoiceButton::Phase::Idle));
    // One stop for two long presses: the second hold found a recording in progress and only its
    // release counted.
    QCOMPARE(m_mic->stops, 1);
    QCOMPARE(m_texts.size(), 1);
}

void TestVoiceButton::pressesWhileTranscribingAreIgnored()
{
    // The reply has to outlast the whole second hold. If it came earlier, that press would find
    // the button idle and start a new recording.
    m_server->fail(
        {.path = "/api/voice/transcribe", .kind = server::Fault::Kind::Delay, .delay = 1500ms});
    holdPastTheDelay();
    QVERIFY(settle(VoiceButton::Phase::Recording));
    release();
    QVERIFY(settle(VoiceButton::Phase::Transcribing));
    holdPastTheDelay();
    release();
    // Still the one query and the one stop of the first recording, so the second press reached
    // neither the start nor the end of another.
    QCOMPARE(m_mic->permissionQueries, 1);
    QCOMPARE(m_mic->stops, 1);
    QVERIFY(settle(VoiceButton::Phase::Idle));
}

void TestVoiceButton::closingWhileRecordingReleases()
{
    holdPastTheDelay();
    QVERIFY(settle(VoiceButton::Phase::Recording));
    // Taken before closing, because the store may already have made requests of its own; only the
    // difference matters.
    const int before = m_server->requests().size();
    // The button dies with the window, so m_button must not be used from here on.
    m_window.reset(); // the page closes with the finger still down
    QVERIFY(m_mic->released);
    // The condition is never true, so this merely runs the event loop for 300 ms and gives a stray
    // upload time to show up.
    spinUntil([] { return false; }, 300);
    QCOMPARE(m_server->requests().size(), before); // nothing transcribed
    // With no transcription to finish, the test clears away the recording itself; if there is no
    // such file, the call just returns false.
    QFile::remove(m_mic->path);
}

void TestVoiceButton::recorderThatCannotStart()
{
    m_mic->startFails = true;
    holdPastTheDelay();
    spinUntil([] { return false; }, 200);
    release();
    QCOMPARE(m_button->phase(), VoiceButton::Phase::Idle); // still usable, and says why
    QCOMPARE(messages(), QStringList{VoiceButton::kMicFailed});
    // The script is shared, so the change reaches the recorder used for the next hold, and the
    // same button has to record normally after its failure.
    m_mic->startFails = false;
    holdPastTheDelay();
    QVERIFY(settle(VoiceButton::Phase::Recording));
    release();
    QVERIFY(settle(VoiceButton::Phase::Idle));
}

QTEST_MAIN(TestVoiceButton)
#include "tst_voice_button.moc"
