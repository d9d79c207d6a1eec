/*
 * Runs a hold-to-talk button as a cycle of phases: Idle, Recording, Transcribing and back to Idle.
 * Mouse and Space both end in holdDown() and holdUp(); between them a timer separates a long hold,
 * which starts _start(), from a tap. _start() and _stop() are coroutines that may outlive the
 * button, so they test a guarded pointer after waiting. Label, width and colours derive from the
 * phase, which setPhase() changes and announces.
 */
#include "ui/widgets/voice_button.h"

#include "platform/directories.h"
#include "platform/recorder_module.h"
#include "ui/theme.h"
#include "ui/widgets/controls.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QStyleHints>

namespace velloria {

namespace {

constexpr int kIconSize = 18;
constexpr int kLabelSize = 13;
constexpr int kGap = 6;
constexpr int kPadX = 16;
constexpr int kPadY = 10;
constexpr int kRadius = 20;

// Shared by sizeHint() and paintEvent(), so the measured width matches the drawn text.
QFont labelFont()
{
    QFont f = paperTheme().font(TextStyle::LabelLarge);
    f.setPixelSize(kLabelSize);
    f.setWeight(QFont::Normal);
    return f;
}

} // namespace

// An empty factory falls back on the system recorder. No recorder is made here; recorder() does
// that on first use.
VoiceButton::VoiceButton(Transcriber transcribe, RecorderFactory makeRecorder, QWidget* parent)
    : QAbstractButton(parent), m_transcribe(std::move(transcribe)),
      m_makeRecorder(makeRecorder ? std::move(makeRecorder) : [] { return makeSystemRecorder(); })
{
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::TabFocus); // a click leaves the keyboard in the text
    setAccessibleName(label());
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    m_longPress.setSingleShot(true);
    m_longPress.setInterval(QGuiApplication::styleHints()->mousePressAndHoldInterval());
    connect(&m_longPress, &QTimer::timeout, this, [this] {
        // Set only once the hold has lasted long enough; holdUp() calls _stop() only when it finds
        // this set.
        m_pressing = true;
        _start();
    });
}

VoiceButton::~VoiceButton()
{
    // A recording still running ends here; nothing is transcribed.
    if (_recorder) _recorder->release();
}

QString VoiceButton::label() const
{
    switch (_phase) {
    case Phase::Recording:
        return QStringLiteral("松手转写…");
    case Phase::Transcribing:
        return QStringLiteral("转写中…");
    case Phase::Idle:
        break;
    }
    return QStringLiteral("按住说话");
}

AudioRecorder& VoiceButton::recorder()
{
    if (!_recorder) _recorder = m_makeRecorder();
    return *_recorder;
}

// The label's width differs between phases, so the layout must measure again as well as repaint.
// Listeners are told last, when phase() and label() already give the new values.
void VoiceButton::setPhase(Phase phase)
{
    _phase = phase;
    setAccessibleName(label());
    updateGeometry();
    update();
    emit phaseChanged(phase);
}

QCoro::Task<> VoiceButton::_start()
{
    QPointer self(this);
    // A hold during a transcription starts nothing; its release then finds a phase other than
    // Recording, and _stop() returns too.
    if (_phase != Phase::Idle) co_return;
    AudioRecorder& mic = recorder();
    const bool allowed = co_await mic.hasPermission();
    if (!self) co_return;
    // The phase is still Idle here, so the next hold can ask again.
    if (!allowed) {
        _toast(kNoPermission);
        co_return;
    }
    const QString path =
        QDir(temporaryDirectory())
            .filePath(QStringLiteral("voice_%1.m4a").arg(QDateTime::currentMSecsSinceEpoch()));
    bool started = true;
    try {
        co_await mic.start(RecordingSettings{}, path);
    } catch (const std::exception&) {
        started = false; // no input device, or it is busy: say so, and stay usable
    }
    if (!self) co_return;
    if (!started) {
        _toast(kMicFailed);
        co_return;
    }
    setPhase(Phase::Recording);
}

QCoro::Task<> VoiceButton::_stop()
{
    QPointer self(this);
    if (_phase != Phase::Recording) co_return;
    // A copy kept in the coroutine's frame, because the member is gone if the button is destroyed
    // during the transcription.
    const Transcriber transcribe = m_transcribe;
    const std::optional<QString> path = co_await recorder().stop();
    if (!self) {
        // With the button gone nobody wants the words, but the file must still go.
        if (path) QFile::remove(*path);
        co_return;
    }
    setPhase(Phase::Transcribing);

    bool failed = false;
    try {
        if (!path) throw RecorderError("nothing was recorded");
        const QString text = (co_await transcribe(*path)).trimmed();
        // Silence is not a failure: text of blanks alone trims to nothing, so neither a signal nor
        // a message follows.
        if (self && !text.isEmpty()) emit textReady(text);
    } catch (const std::exception&) {
        failed = true;
    }
    if (failed && self) _toast(kFailed);

    // Reached after success and after a caught failure alike. It uses no member, so it needs no
    // test of self.
    if (path) QFile::remove(*path); // a failure to delete is ignored
    if (self) setPhase(Phase::Idle);
}

void VoiceButton::_toast(const QString& message)
{
    if (!isVisible()) return;
    showBottomMessage(this, message);
}

QSize VoiceButton::sizeHint() const
{
    const QFontMetrics fm(labelFont());
    const int text = fm.horizontalAdvance(label());
    const int height = std::max(kIconSize, fm.height());
    // A label 60 pixels wide gives 16 + 18 + 6 + 60 + 16 = 116.
    return QSize(kPadX + kIconSize + kGap + text + kPadX, kPadY + height + kPadY);
}

void VoiceButton::paintEvent(QPaintEvent*)
{
    const bool inverted = _phase == Phase::Recording;
    const QColor box(inverted ? roleColor(ColorRole::Accent) : roleColor(ColorRole::Paper));
    const QColor iconColor(roleColor(inverted ? ColorRole::OnAccent : ColorRole::Accent));
    const QColor labelColor(roleColor(inverted ? ColorRole::OnAccent : ColorRole::Ink));
    const char16_t glyph = inverted                        ? icon::mic
                           : _phase == Phase::Transcribing ? icon::hourglass
                                                           : icon::micNone;

    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The 1-pixel border lies inside the edge.
    const QRectF outer = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    p.setPen(QPen(QColor(roleColor(ColorRole::Divider)), 1.0));
    p.setBrush(box);
    p.drawRoundedRect(outer, kRadius, kRadius);
    const QSize hint = sizeHint();
    // Centres the content if the button is wider than its hint: at width 136 and hint 116, the
    // icon starts at 10 + 16 = 26.
    const int left = (width() - hint.width()) / 2 + kPadX;
    const QRect iconRect(left, (height() - kIconSize) / 2, kIconSize, kIconSize);
    p.setFont(paperTheme().iconFont(kIconSize));
    p.setPen(iconColor);
    p.drawText(iconRect, Qt::AlignCenter, QString(QChar(glyph)));

    p.setFont(labelFont());
    p.setPen(labelColor);
    // QRect::right() is the last pixel inside, hence the + 1: an icon at 26 ends at 43, and the
    // label starts at 50.
    p.drawText(QRect(iconRect.right() + 1 + kGap, 0, width(), height()),
               Qt::AlignVCenter | Qt::AlignLeft, label());
    p.end();
    paintFocusRing(this, kRadius); // the keyboard's ring
}

void VoiceButton::mousePressEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) holdDown();
}

void VoiceButton::mouseReleaseEvent(QMouseEvent* event)
{
    if (event->button() == Qt::LeftButton) holdUp();
}

void VoiceButton::keyPressEvent(QKeyEvent* event)
{
    // Goes to QWidget and past QAbstractButton, whose own key handling would treat the button as
    // clickable.
    if (event->key() != Qt::Key_Space || event->modifiers()) return QWidget::keyPressEvent(event);
    if (!event->isAutoRepeat()) holdDown(); // a held key repeats: only its first press counts
    event->accept();
}

void VoiceButton::keyReleaseEvent(QKeyEvent* event)
{
    if (event->key() != Qt::Key_Space || event->modifiers()) return QWidget::keyReleaseEvent(event);
    if (!event->isAutoRepeat()) holdUp();
    event->accept();
}

void VoiceButton::holdDown()
{
    m_pressing = false;
    m_longPress.start(); // a press shorter than this does nothing
}

void VoiceButton::holdUp()
{
    // A release before the interval is up cancels the pending start.
    m_longPress.stop();
    if (m_pressing) {
        m_pressing = false;
        _stop();
    }
}

} // namespace velloria
