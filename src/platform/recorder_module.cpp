#include "platform/recorder_module.h"

#include "platform/modules.h"

namespace velloria {

namespace {

// Stands in for the recorder of a module that cannot be loaded: every recording fails with the
// reason, and the voice button says the microphone cannot start.
class MissingRecorder : public AudioRecorder {
public:
    explicit MissingRecorder(std::string reason) : m_reason(std::move(reason)) {}
    QCoro::Task<bool> hasPermission() override { co_return true; }
    QCoro::Task<> start(RecordingSettings, QString) override
    {
        throw RecorderError(m_reason);
        co_return;
    }
    QCoro::Task<std::optional<QString>> stop() override { co_return std::nullopt; }
    void release() override {}

private:
    std::string m_reason;
};

} // namespace

std::unique_ptr<AudioRecorder> makeSystemRecorder()
{
    // Qt Multimedia and GStreamer load with the recorder's module, at the first dictation.
    try {
        return loadModule<RecorderModule>(kRecorderModule)->makeRecorder();
    } catch (const ModuleError& e) {
        qWarning("%s", e.what());
        return std::make_unique<MissingRecorder>(e.what());
    }
}

} // namespace velloria
