/*
 * Chooses the recorder at build time: GStreamer's when VELLORIA_HAVE_GSTREAMER is defined,
 * otherwise Qt's; only the chosen one's header is included.
 */
#include "platform/audio_recorder_factory.h"

#ifdef VELLORIA_HAVE_GSTREAMER
#include "platform/gst_audio_recorder.h"
#else
#include "platform/qt_audio_recorder.h"
#endif

namespace velloria {

std::unique_ptr<AudioRecorder> makeSystemRecorder()
{
#ifdef VELLORIA_HAVE_GSTREAMER
    return std::make_unique<GstAudioRecorder>();
#else
    return std::make_unique<QtAudioRecorder>();
#endif
}

} // namespace velloria
