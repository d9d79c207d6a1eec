#include "core/store/store.h"
#include "ui/theme.h"
#include "ui/widgets/voice_button.h"

#include "support/stand_in.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStyleHints>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace velloria;
using namespace velloria::test;

// Real recordings with the system's recorder: the test command's private PulseAudio plays a tone
// into the default microphone (scripts/audio-session.sh). The button records it, the stand-in
// receives the upload, and the local file is gone afterwards.
class TestVoiceRecording : public QObject {
    Q_OBJECT

    static QJsonObject probe(const QString& file)
    {
        QProcess ffprobe;
        ffprobe.start("ffprobe",
                      {"-v", "error", "-select_streams", "a:0", "-show_entries",
                       "stream=codec_name,profile,sample_rate,channels,bit_rate,duration", "-of",
                       "json", file});
        ffprobe.waitForFinished(10000);
        return QJsonDocument::fromJson(ffprobe.readAllStandardOutput())
            .object()["streams"]
            .toArray()
            .first()
            .toObject();
    }
    static double meanVolume(const QString& file)
    {
        QProcess ffmpeg;
        ffmpeg.start("ffmpeg", {"-i", file, "-af", "volumedetect", "-f", "null", "-"});
        ffmpeg.waitForFinished(10000);
        const auto m =
            QRegularExpression("mean_volume: (-?[0-9.]+) dB").match(ffmpeg.readAllStandardError());
        return m.hasMatch() ? m.captured(1).toDouble() : -200;
    }

    // Peak level (0..1) that PulseAudio's own client reads from the default source in a second.
    static double microphoneLevel()
    {
        QProcess parec;
        parec.start("parec", {"--raw", "--format=s16le", "--rate=44100", "--channels=2"});
        QTest::qWait(1000);
        parec.kill();
        parec.waitForFinished(2000);
        const QByteArray pcm = parec.readAllStandardOutput();
        int peak = 0;
        for (qsizetype i = 0; i + 1 < pcm.size(); i += 2)
            peak =
                std::max(peak, std::abs(int(qint16(quint8(pcm[i]) | (quint8(pcm[i + 1]) << 8)))));
        return peak / 32768.0;
    }

    // Fails the test, or skips it when the test machine's own microphone is silent.
    static void explainNoRecording()
    {
        const double level = microphoneLevel();
        if (level < 0.01)
            QSKIP(qPrintable(QString("the virtual microphone itself is silent (peak %1): the "
                                     "test machine's audio, not the recorder")
                                 .arg(level)));
        QFAIL(qPrintable(QString("the microphone hears the tone (peak %1) but the recorder got "
                                 "no sound")
                             .arg(level)));
    }

    static QStringList voiceFiles() { return QDir::temp().entryList({"voice_*.m4a"}, QDir::Files); }

    QTemporaryDir m_temp; // the app's temporary directory in these tests

private slots:
    void initTestCase()
    {
        if (qEnvironmentVariableIsEmpty("VELLORIA_TEST_AUDIO"))
            QSKIP("needs the virtual microphone of scripts/audio-session.sh");
        QVERIFY(m_temp.isValid());
        qputenv("TMPDIR", QFile::encodeName(m_temp.path()));
        QCOMPARE(QDir::tempPath(), m_temp.path());
        applyPaperTheme(*qApp);
    }

    // Two recordings with one button, so one recorder: each is uploaded as a complete AAC-LC
    // file that holds the tone for as long as the button was held, and then deleted.
    void recordsUploadsAndDeletes()
    {
        QTemporaryDir dir;
        StandIn server;
        const auto signedIn = signedInStore(server, dir.filePath("diary.db"));
        DiaryStore& store = *signedIn;

        QWidget window;
        QStringList texts;
        auto* button =
            new VoiceButton([&](QString path) { return store.transcribe(path); }, {}, &window);
        connect(button, &VoiceButton::textReady, &window, [&](QString t) { texts << t; });
        button->resize(button->sizeHint());
        window.show();

        for (int take = 1; take <= 2; ++take) {
            QTest::mousePress(button, Qt::LeftButton);
            if (!spinUntil([&] { return button->phase() == VoiceButton::Phase::Recording; },
                           15000)) {
                QTest::mouseRelease(button, Qt::LeftButton);
                QCOMPARE(button->phase(), VoiceButton::Phase::Idle); // the button stays usable
                explainNoRecording();
                return;
            }
            QTest::qWait(3000);
            QTest::mouseRelease(button, Qt::LeftButton);
            QVERIFY(spinUntil([&] { return button->phase() == VoiceButton::Phase::Idle; }, 20000));

            QCOMPARE(texts.size(), take);
            const auto uploads = server.server().uploads();
            QCOMPARE(uploads.size(), size_t(take));
            const auto& upload = uploads.back();
            const QString name = QString::fromStdString(upload.first);
            QVERIFY2(QRegularExpression("^voice_\\d{13}\\.m4a$").match(name).hasMatch(),
                     qPrintable(name));
            QCOMPARE(voiceFiles(), QStringList()); // the recording is gone

            const QString copy = dir.filePath(name);
            QFile f(copy);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray::fromStdString(upload.second));
            f.close();
            const QJsonObject stream = probe(copy);
            QCOMPARE(stream["codec_name"].toString(), "aac");
            QCOMPARE(stream["profile"].toString(), "LC");
            QCOMPARE(stream["sample_rate"].toString(), "44100");
            QCOMPARE(stream["channels"].toInt(), 2);
            const int bitRate = stream["bit_rate"].toString().toInt();
            QVERIFY2(bitRate > 100000 && bitRate < 150000, qPrintable(QString::number(bitRate)));
            // Held for 3 s: nothing of it is dropped, even on a busy machine.
            const double seconds = stream["duration"].toString().toDouble();
            QVERIFY2(seconds > 2.8 && seconds < 4.5, qPrintable(QString::number(seconds)));
            const double volume = meanVolume(copy);
            QVERIFY2(volume > -40, qPrintable(QString("mean volume %1 dB: silence").arg(volume)));
        }
    }

    // A button that goes away while recording gives up the microphone and leaves no file behind;
    // nothing is uploaded.
    void closingWhileRecordingLeavesNothing()
    {
        QTemporaryDir dir;
        StandIn server;
        const auto signedIn = signedInStore(server, dir.filePath("diary.db"));
        DiaryStore& store = *signedIn;

        auto window = std::make_unique<QWidget>();
        auto* button =
            new VoiceButton([&](QString path) { return store.transcribe(path); }, {}, window.get());
        button->resize(button->sizeHint());
        window->show();
        QTest::mousePress(button, Qt::LeftButton);
        if (!spinUntil([&] { return button->phase() == VoiceButton::Phase::Recording; }, 15000)) {
            QTest::mouseRelease(button, Qt::LeftButton);
            explainNoRecording();
            return;
        }
        QTest::qWait(500);
        QCOMPARE(voiceFiles().size(), 1); // being written
        window.reset();
        QCOMPARE(voiceFiles(), QStringList());
        QTest::qWait(500);
        QCOMPARE(voiceFiles(), QStringList());
        QCOMPARE(server.server().uploads().size(), size_t(0));
    }
};

QTEST_MAIN(TestVoiceRecording)
#include "tst_voice_recording.moc"
