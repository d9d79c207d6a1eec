#pragma once

#include "platform/audio_recorder.h"

#include <QtPlugin>

#include <memory>

namespace velloria {

// What the recorder's module serves: the recorder this platform records best with, made inside
// the module, whose libraries (Qt Multimedia, GStreamer) load with it at the first dictation.
class RecorderModule {
public:
    virtual ~RecorderModule() = default;
    virtual std::unique_ptr<AudioRecorder> makeRecorder() = 0;
};

// The module's file name, without the platform's suffix.
inline const QString kRecorderModule = QStringLiteral("velloria-recorder");

// The recorder this platform records best with, from the recorder's module; when the module
// cannot be loaded, a recorder whose start() fails with the reason.
std::unique_ptr<AudioRecorder> makeSystemRecorder();

} // namespace velloria

Q_DECLARE_INTERFACE(velloria::RecorderModule, "app.velloria.RecorderModule/1")
