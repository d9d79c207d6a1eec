/*
 * A recorder for tests that acts out a script shared with the test. The calls read their delays,
 * failures and answers from the script and leave their counts, settings and path in it, so a test
 * that keeps its own pointer can change the answers between calls and check afterwards what was
 * asked.
 */
#pragma once

#include "platform/audio_recorder.h"

#include <QCoroTimer>
#include <QFile>

#include <chrono>
#include <memory>

namespace velloria::test {

// A scriptable microphone: what the test sets in `script` is what the button gets.
struct RecorderScript {
    bool permission = true;
    std::chrono::milliseconds permissionDelay{0};
    std::chrono::milliseconds startDelay{0};
    bool startFails = false;
    bool reportNoFile = false;
    QByteArray audio = QByteArray(1024, '\x11');
    // What happened.
    int permissionQueries = 0;
    int starts = 0;
    int stops = 0;
    bool released = false;
    QString path;
    RecordingSettings settings;
};

class FakeRecorder : public AudioRecorder {
public:
    explicit FakeRecorder(std::shared_ptr<RecorderScript> script) : m(std::move(script)) {}

    QCoro::Task<bool> hasPermission() override
    {
        ++m->permissionQueries;
        // With a zero delay the coroutine doesn't suspend here, so the answer is ready at once.
        if (m->permissionDelay.count()) co_await QCoro::sleepFor(m->permissionDelay);
        co_return m->permission;
    }
    QCoro::Task<> start(RecordingSettings settings, QString path) override
    {
        ++m->starts;
        if (m->startDelay.count()) co_await QCoro::sleepFor(m->startDelay);
        // A failed start is already counted in `starts`, but leaves the earlier settings and path
        // untouched.
        if (m->startFails) throw RecorderError("no microphone");
        m->settings = settings;
        m->path = path;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(m->audio);
    }
    QCoro::Task<std::optional<QString>> stop() override
    {
        ++m->stops;
        co_await QCoro::sleepFor(std::chrono::milliseconds(5));
        // The path stays empty until a start has got through.
        if (m->reportNoFile || m->path.isEmpty()) co_return std::nullopt;
        co_return m->path;
    }
    void release() override { m->released = true; }

private:
    std::shared_ptr<RecorderScript> m;
};

} // namespace velloria::test
