#pragma once

#include "platform/audio_recorder.h"

#include <QAbstractButton>
#include <QCoroTask>
#include <QTimer>

#include <functional>
#include <memory>

namespace velloria {

// Hold to talk: a long press records from the microphone, lifting the finger has the recording
// transcribed and emits the words with textReady(). The recording file is deleted as soon as its
// transcription has ended. A push button to the keyboard and to assistive technology: holding
// Space on it records as holding the mouse does.
class VoiceButton : public QAbstractButton {
    Q_OBJECT
public:
    enum class Phase { Idle, Recording, Transcribing };
    Q_ENUM(Phase)

    // Turns the recording at a path into text (the store's transcription).
    using Transcriber = std::function<QCoro::Task<QString>(QString path)>;
    using RecorderFactory = std::function<std::unique_ptr<AudioRecorder>()>;

    explicit VoiceButton(Transcriber transcribe, RecorderFactory makeRecorder = {},
                         QWidget* parent = nullptr);
    ~VoiceButton() override;

    Phase phase() const { return _phase; }
    QString label() const;

    QSize sizeHint() const override;

    static inline const QString kNoPermission =
        QStringLiteral("没有麦克风权限，请在系统设置里允许");
    static inline const QString kMicFailed = QStringLiteral("麦克风无法启动，请检查输入设备");
    static inline const QString kFailed = QStringLiteral("转写失败，请重录或直接打字");

signals:
    // The words of a finished recording, trimmed and never empty.
    void textReady(QString text);
    void phaseChanged(VoiceButton::Phase phase);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // A long press has begun: ask for the microphone and start recording.
    QCoro::Task<> _start();
    // The press has ended: finish the recording and have it transcribed.
    QCoro::Task<> _stop();
    // A bottom message, while the button is on screen.
    void _toast(const QString& message);
    void setPhase(Phase phase);
    // A hold begins or ends, by mouse or by Space.
    void holdDown();
    void holdUp();
    AudioRecorder& recorder();

    // The state the design names keeps its names (`_`); the rest is `m_`.
    std::unique_ptr<AudioRecorder> _recorder;
    Phase _phase = Phase::Idle;
    Transcriber m_transcribe;
    RecorderFactory m_makeRecorder;
    QTimer m_longPress;
    bool m_pressing = false; // the long press has begun and not ended
};

} // namespace velloria
