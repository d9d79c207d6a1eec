#pragma once

#include "platform/audio_recorder.h"

#include <memory>

namespace velloria {

// Records from the system's default input through Qt Multimedia's QMediaRecorder. Each recording
// gets a capture session of its own, so the microphone is open only while recording.
class QtAudioRecorder : public AudioRecorder {
public:
    QtAudioRecorder();
    ~QtAudioRecorder() override;
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<> start(RecordingSettings settings, QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    void release() override;

private:
    struct Parts;
    std::unique_ptr<Parts> d;
};

} // namespace velloria
