#pragma once

#include <QCoroTask>
#include <QString>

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

} // namespace velloria
