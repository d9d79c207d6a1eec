// The recorder's module: the system recorder with the libraries it needs, loaded by the app at
// the first dictation (platform/recorder_module.h).
#include "platform/recorder_module.h"

#ifdef VELLORIA_HAVE_GSTREAMER
#include "platform/gst_audio_recorder.h"
#else
#include "platform/qt_audio_recorder.h"
#endif

#include <QObject>

namespace velloria {

class RecorderPlugin : public QObject, public RecorderModule {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "app.velloria.RecorderModule/1")
    Q_INTERFACES(velloria::RecorderModule)

public:
    std::unique_ptr<AudioRecorder> makeRecorder() override
    {
#ifdef VELLORIA_HAVE_GSTREAMER
        return std::make_unique<GstAudioRecorder>();
#else
        return std::make_unique<QtAudioRecorder>();
#endif
    }
};

} // namespace velloria

#include "recorder_plugin.moc"
