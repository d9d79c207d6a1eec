#pragma once

#include "platform/audio_recorder.h"

#include <QCoroTask>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <memory>

namespace velloria {

class DiaryStore;

// Hold to talk: a long press records from the microphone, lifting the finger has the recording
// transcribed by the server and hands the words to `onText`. The recording file is deleted as
// soon as its transcription has ended.
class VoiceButton : public QWidget {
    Q_OBJECT
public:
    using RecorderFactory = std::function<std::unique_ptr<AudioRecorder>()>;

    VoiceButton(DiaryStore& store, std::function<void(QString)> onText,
                RecorderFactory makeRecorder = {}, QWidget* parent = nullptr);
    ~VoiceButton() override;

    // "idle", "recording" or "transcribing".
    const QString& phase() const { return _phase; }
    QString label() const;
    void setOnText(std::function<void(QString)> onText) { m_onText = std::move(onText); }

    QCoro::Task<> _start();
    QCoro::Task<> _stop();
    void _toast(const QString& message);

    QSize sizeHint() const override;

    static inline const QString kNoPermission = QStringLiteral("没有麦克风权限，请在系统设置里允许");
    static inline const QString kFailed = QStringLiteral("转写失败，请重录或直接打字");

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void setPhase(const QString& phase);
    AudioRecorder& recorder();

    DiaryStore& m_store;
    std::function<void(QString)> m_onText;
    RecorderFactory m_makeRecorder;
    std::unique_ptr<AudioRecorder> _recorder;
    QString _phase = QStringLiteral("idle");
    QTimer m_longPress;
    bool m_pressing = false; // the long press has begun and not ended
};

} // namespace velloria
