#include "platform/qt_audio_recorder.h"

#include <QAudioDevice>
#include <QAudioInput>
#include <QCoroSignal>
#include <QCoroTimer>
#include <QFile>
#include <QFileInfo>
#include <QMediaCaptureSession>
#include <QMediaDevices>
#include <QMediaFormat>
#include <QMediaRecorder>
#include <QPointer>
#include <QUrl>
#include <QtGlobal>

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#include <QCoreApplication>
#include <QCoroTimer>
#include <QPermissions>
#endif

namespace velloria {

namespace {

bool hasIndex(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) && f.readAll().contains("moov");
}

// One recording's capture session. A session kept from one recording to the next keeps the
// microphone open in between, and one that went silent would stay silent.
struct Capture {
    QMediaCaptureSession session;
    QAudioInput input{QMediaDevices::defaultAudioInput()};
    QMediaRecorder recorder;

    Capture()
    {
        session.setAudioInput(&input);
        session.setRecorder(&recorder);
    }
};

} // namespace

struct QtAudioRecorder::Parts {
    std::unique_ptr<Capture> capture;
    bool recording = false;
};

QtAudioRecorder::QtAudioRecorder() : d(std::make_unique<Parts>()) {}

QtAudioRecorder::~QtAudioRecorder()
{
    release();
}

QCoro::Task<bool> QtAudioRecorder::hasPermission()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    QMicrophonePermission microphone;
    switch (qApp->checkPermission(microphone)) {
    case Qt::PermissionStatus::Granted:
        co_return true;
    case Qt::PermissionStatus::Denied:
        co_return false;
    case Qt::PermissionStatus::Undetermined:
        break;
    }
    QObject context;
    bool answered = false;
    qApp->requestPermission(microphone, &context, [&](const QPermission&) { answered = true; });
    while (!answered)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    co_return qApp->checkPermission(microphone) == Qt::PermissionStatus::Granted;
#else
    co_return true; // before Qt 6.5 there is no permission to ask for on any desktop
#endif
}

QCoro::Task<> QtAudioRecorder::start(RecordingSettings settings, QString path)
{
    QMediaFormat format(QMediaFormat::Mpeg4Audio);
    // Without an AAC encoder Qt would silently write another codec into the .m4a file.
    if (!format.supportedAudioCodecs(QMediaFormat::Encode).contains(QMediaFormat::AudioCodec::AAC))
        throw RecorderError("this system cannot encode AAC audio");
    format.setAudioCodec(QMediaFormat::AudioCodec::AAC);

    release();
    d->capture = std::make_unique<Capture>();
    // Gone when the recorder is released or destroyed during a wait.
    const QPointer<QMediaRecorder> r = &d->capture->recorder;
    r->setMediaFormat(format);
    r->setEncodingMode(QMediaRecorder::ConstantBitRateEncoding);
    r->setAudioBitRate(settings.bitRate);
    r->setAudioSampleRate(settings.sampleRate);
    r->setAudioChannelCount(settings.channels);
    // Qt applies no gain control, echo cancellation or noise suppression of its own.
    r->setOutputLocation(QUrl::fromLocalFile(path));
    r->record();
    while (r->recorderState() != QMediaRecorder::RecordingState) {
        if (r->error() != QMediaRecorder::NoError)
            throw RecorderError(r->errorString().toStdString());
        const auto changed = co_await qCoro(r.data(), &QMediaRecorder::recorderStateChanged,
                                            std::chrono::seconds(10));
        if (!r) throw RecorderError("the recorder was released");
        if (!changed && r->recorderState() != QMediaRecorder::RecordingState)
            throw RecorderError("the microphone did not start");
    }
    d->recording = true;
    // Qt reports "recording" before the first samples arrive; on a busy machine that can take
    // seconds. The recording has begun once its duration grows.
    while (r->duration() <= 0) {
        if (r->error() != QMediaRecorder::NoError)
            throw RecorderError(r->errorString().toStdString());
        const auto grew =
            co_await qCoro(r.data(), &QMediaRecorder::durationChanged, std::chrono::seconds(10));
        if (!r) throw RecorderError("the recorder was released");
        if (!grew && r->duration() <= 0) {
            release();
            throw RecorderError("the microphone delivers no sound");
        }
    }
}

QCoro::Task<std::optional<QString>> QtAudioRecorder::stop()
{
    if (!d->recording) co_return std::nullopt;
    d->recording = false;
    const std::unique_ptr<Capture> capture = std::move(d->capture);
    QMediaRecorder& r = capture->recorder;
    r.stop();
    while (r.recorderState() != QMediaRecorder::StoppedState) {
        const auto changed =
            co_await qCoro(&r, &QMediaRecorder::recorderStateChanged, std::chrono::seconds(10));
        if (!changed) break;
    }
    const QString file = r.actualLocation().toLocalFile();
    if (file.isEmpty() || !QFileInfo::exists(file)) co_return std::nullopt;
    // Qt reports "stopped" before GStreamer has finished the file: an MP4 file is complete once
    // its index box ("moov", written last) is there. Until then it is not a recording yet.
    for (int waited = 0; !hasIndex(file) && waited < 5000; waited += 50)
        co_await QCoro::sleepFor(std::chrono::milliseconds(50));
    co_return file;
}

void QtAudioRecorder::release()
{
    if (d) {
        d->recording = false;
        d->capture.reset(); // stops a running recording
    }
}

} // namespace velloria
