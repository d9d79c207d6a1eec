#pragma once

#include "platform/audio_recorder.h"

#include <memory>

namespace velloria {

// Captures the system's default input with Qt's QAudioSource and encodes it in a fixed GStreamer
// pipeline (raw samples in, AAC in MPEG-4 out). Qt 6.4's own GStreamer recorder links its
// encoder into a capture pipeline that is already running; on a loaded machine that race leaves
// the microphone silent for the rest of the session or writes a file without its AAC
// configuration. Here nothing is relinked while samples flow.
class GstAudioRecorder : public AudioRecorder {
public:
    GstAudioRecorder();
    ~GstAudioRecorder() override;
    QCoro::Task<bool> hasPermission() override;
    QCoro::Task<> start(RecordingSettings settings, QString path) override;
    QCoro::Task<std::optional<QString>> stop() override;
    void release() override;

private:
    struct Parts;
    std::unique_ptr<Parts> d;
};

} // namespace velloria
