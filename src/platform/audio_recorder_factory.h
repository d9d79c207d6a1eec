#pragma once

#include "platform/audio_recorder.h"

#include <memory>

namespace velloria {

// The recorder this platform records best with.
std::unique_ptr<AudioRecorder> makeSystemRecorder();

} // namespace velloria
