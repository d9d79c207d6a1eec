#include "platform/gst_audio_recorder.h"

#include <QAudioDevice>
#include <QAudioFormat>
#include <QAudioSource>
#include <QByteArray>
#include <QCoroTimer>
#include <QFile>
#include <QMediaDevices>
#include <QtEndian>

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>

#include <chrono>

namespace velloria {

namespace {

using namespace std::chrono_literals;

// AAC-LC encoders in the order they are tried; each takes its bit rate as "bitrate", in bit/s.
constexpr const char* kEncoders[] = {"voaacenc", "fdkaacenc", "avenc_aac", "faac"};

constexpr auto kFirstSamples = 10s; // a busy machine may take seconds to deliver the first ones
constexpr auto kFinishing = 10s;

const char* encoderName()
{
    for (const char* name : kEncoders) {
        if (GstElementFactory* factory = gst_element_factory_find(name)) {
            gst_object_unref(factory);
            return name;
        }
    }
    return nullptr;
}

// GStreamer's name for a Qt sample format, in this machine's byte order.
const char* rawFormat(QAudioFormat::SampleFormat format)
{
    constexpr bool little = QSysInfo::ByteOrder == QSysInfo::LittleEndian;
    switch (format) {
    case QAudioFormat::UInt8:
        return "U8";
    case QAudioFormat::Int16:
        return little ? "S16LE" : "S16BE";
    case QAudioFormat::Int32:
        return little ? "S32LE" : "S32BE";
    case QAudioFormat::Float:
        return little ? "F32LE" : "F32BE";
    default:
        return nullptr;
    }
}

void initGStreamer()
{
    GError* error = nullptr;
    if (!gst_init_check(nullptr, nullptr, &error)) {
        const std::string text = error ? error->message : "unknown error";
        g_clear_error(&error);
        throw RecorderError("GStreamer cannot start: " + text);
    }
}

// What the microphone is asked for: the recording's rate and channels as 16-bit samples where it
// gives them, else what it prefers (the pipeline converts). Throws when the pipeline cannot
// take that.
QAudioFormat inputFormat(const QAudioDevice& device, const RecordingSettings& settings)
{
    QAudioFormat format;
    format.setSampleRate(settings.sampleRate);
    format.setChannelCount(settings.channels);
    format.setSampleFormat(QAudioFormat::Int16);
    if (!device.isFormatSupported(format)) format = device.preferredFormat();
    if (!rawFormat(format.sampleFormat()) || format.channelCount() < 1 ||
        format.channelCount() > 2 || format.sampleRate() <= 0)
        throw RecorderError("the microphone's sample format is not supported");
    return format;
}

// One recording: the microphone feeding a pipeline that ends in the file.
struct GstRecording {
    QString path;
    std::unique_ptr<QAudioSource> input;
    QIODevice* samples = nullptr; // owned by input
    GstElement* pipeline = nullptr;
    GstElement* source = nullptr; // the appsrc, a reference of our own
    int rate = 0;
    int bytesPerFrame = 0;
    quint64 frames = 0; // pushed so far; their count gives each buffer's time
    QByteArray partial; // the start of a frame whose remaining bytes have not arrived
    bool ended = false; // released, or stopped and finished

    ~GstRecording() { end(); }

    // The pipeline from samples in `format` to the file at `path`, encoded by `encoder` as
    // `settings` say; throws when it cannot be built.
    void build(const RecordingSettings& settings, const char* encoder, const QAudioFormat& format)
    {
        // Only numbers and fixed names go into the description; the path is set as a property.
        const QByteArray description =
            QStringLiteral("appsrc name=source format=time ! audioconvert ! audioresample ! "
                           "audio/x-raw,rate=%1,channels=%2 ! %3 name=encoder ! mp4mux ! "
                           "filesink name=sink")
                .arg(settings.sampleRate)
                .arg(settings.channels)
                .arg(QLatin1String(encoder))
                .toLatin1();
        GError* error = nullptr;
        pipeline = gst_parse_launch(description.constData(), &error);
        if (error) {
            const std::string text = error->message;
            g_clear_error(&error);
            throw RecorderError("the encoder cannot be built: " + text);
        }
        source = gst_bin_get_by_name(GST_BIN(pipeline), "source");
        GstElement* encoding = gst_bin_get_by_name(GST_BIN(pipeline), "encoder");
        GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "sink");
        GstCaps* caps = gst_caps_new_simple(
            "audio/x-raw", "format", G_TYPE_STRING, rawFormat(format.sampleFormat()), "layout",
            G_TYPE_STRING, "interleaved", "rate", G_TYPE_INT, format.sampleRate(), "channels",
            G_TYPE_INT, format.channelCount(), nullptr);
        g_object_set(source, "caps", caps, nullptr);
        gst_caps_unref(caps);
        gst_util_set_object_arg(G_OBJECT(encoding), "bitrate",
                                QByteArray::number(settings.bitRate).constData());
        g_object_set(sink, "location", QFile::encodeName(path).constData(), nullptr);
        gst_object_unref(encoding);
        gst_object_unref(sink);
        // The encoders have no gain control, echo cancellation or noise suppression to turn off.
    }

    void push()
    {
        if (ended || !samples) return;
        partial += samples->readAll();
        const qsizetype whole = partial.size() - partial.size() % bytesPerFrame;
        if (whole == 0) return;
        const quint64 count = quint64(whole / bytesPerFrame);
        GstBuffer* buffer = gst_buffer_new_allocate(nullptr, gsize(whole), nullptr);
        gst_buffer_fill(buffer, 0, partial.constData(), gsize(whole));
        const GstClockTime begin = gst_util_uint64_scale(frames, GST_SECOND, quint64(rate));
        const GstClockTime end = gst_util_uint64_scale(frames + count, GST_SECOND, quint64(rate));
        GST_BUFFER_PTS(buffer) = begin;
        GST_BUFFER_DURATION(buffer) = end - begin;
        frames += count;
        partial.remove(0, whole);
        gst_app_src_push_buffer(GST_APP_SRC(source), buffer); // takes the buffer
    }

    // Stops the microphone and the pipeline; what is not finished by now stays unfinished.
    void end()
    {
        ended = true;
        if (input) {
            input->stop();
            input.reset();
            samples = nullptr;
        }
        if (pipeline) {
            gst_element_set_state(pipeline, GST_STATE_NULL);
            gst_clear_object(&source);
            gst_clear_object(&pipeline);
        }
    }

    // Ends the recording and deletes its file: an unfinished MPEG-4 file cannot be played, and
    // no one would read or delete it.
    void discard()
    {
        end();
        QFile::remove(path);
    }
};

} // namespace

struct GstAudioRecorder::Parts {
    std::shared_ptr<GstRecording> recording;
};

GstAudioRecorder::GstAudioRecorder() : d(std::make_unique<Parts>()) {}

GstAudioRecorder::~GstAudioRecorder()
{
    release();
}

QCoro::Task<bool> GstAudioRecorder::hasPermission()
{
    co_return true; // desktop Linux asks no permission for the microphone
}

QCoro::Task<> GstAudioRecorder::start(RecordingSettings settings, QString path)
{
    release();
    initGStreamer();
    const char* encoder = encoderName();
    if (!encoder) throw RecorderError("this system cannot encode AAC audio");
    const QAudioDevice device = QMediaDevices::defaultAudioInput();
    if (device.isNull()) throw RecorderError("there is no microphone");

    const QAudioFormat format = inputFormat(device, settings);
    auto recording = std::make_shared<GstRecording>();
    recording->path = path;
    recording->rate = format.sampleRate();
    recording->bytesPerFrame = format.bytesPerFrame();
    recording->build(settings, encoder, format);
    if (gst_element_set_state(recording->pipeline, GST_STATE_PLAYING) == GST_STATE_CHANGE_FAILURE) {
        recording->discard();
        throw RecorderError("the encoder does not start");
    }

    recording->input = std::make_unique<QAudioSource>(device, format);
    recording->samples = recording->input->start();
    if (!recording->samples) {
        recording->discard();
        throw RecorderError("the microphone does not open");
    }
    QObject::connect(recording->samples, &QIODevice::readyRead, recording->samples,
                     [r = recording.get()] { r->push(); });
    d->recording = recording;

    // Recording has begun once the first samples are in. The shared pointer keeps the recording
    // alive through the waits even when this recorder is released or destroyed meanwhile.
    for (auto waited = 0ms; recording->frames == 0; waited += 20ms) {
        if (recording->ended) throw RecorderError("the recorder was released");
        if (waited >= kFirstSamples) {
            recording->discard();
            throw RecorderError("the microphone delivers no sound");
        }
        co_await QCoro::sleepFor(20ms);
    }
}

QCoro::Task<std::optional<QString>> GstAudioRecorder::stop()
{
    const std::shared_ptr<GstRecording> recording = std::move(d->recording);
    if (!recording || recording->ended) co_return std::nullopt;
    recording->push();
    recording->input->stop();
    recording->samples = nullptr;
    gst_app_src_end_of_stream(GST_APP_SRC(recording->source));

    // The file is finished when the end of the stream has passed through to it.
    GstBus* bus = gst_element_get_bus(recording->pipeline);
    GstMessage* message = nullptr;
    for (auto waited = 0ms; !message && waited < kFinishing; waited += 20ms) {
        message = gst_bus_pop_filtered(bus, GstMessageType(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (!message) co_await QCoro::sleepFor(20ms);
    }
    gst_object_unref(bus);
    const bool finished = message && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
    if (message) gst_message_unref(message);
    if (!finished) {
        recording->discard();
        co_return std::nullopt;
    }
    recording->end();
    co_return recording->path;
}

void GstAudioRecorder::release()
{
    if (!d || !d->recording) return;
    const std::shared_ptr<GstRecording> recording = std::move(d->recording);
    if (!recording->ended) recording->discard();
}

} // namespace velloria
