#pragma once

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <stdexcept>

namespace velloria {

// How every recording is made.
struct RecordingSettings {
    int bitRate = 128000; // AAC-LC in an MPEG-4 audio file (.m4a)
    int sampleRate = 44100;
    int channels = 2;
    bool autoGainControl = false;
    bool echoCancellation = false;
    bool noiseSuppression = false;
};

class RecorderError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The microphone, as the voice button needs it.
class AudioRecorder {
public:
    virtual ~AudioRecorder() = default;
    // True when the app may record; asks the user when they have not decided yet.
    virtual QCoro::Task<bool> hasPermission() = 0;
    // Completes once recording into `path` has begun; throws RecorderError when it cannot.
    virtual QCoro::Task<> start(RecordingSettings settings, QString path) = 0;
    // Completes once the file is finished, with its path; nothing when nothing was recorded.
    virtual QCoro::Task<std::optional<QString>> stop() = 0;
    // Gives up the microphone, ending a running recording. Not waited for.
    virtual void release() = 0;
};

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

#ifdef VELLORIA_HAVE_GSTREAMER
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
#endif

// The recorder this platform records best with.
std::unique_ptr<AudioRecorder> makeSystemRecorder();

} // namespace velloria
