#pragma once

#include <QtGlobal>

#include <optional>

namespace velloria {

// The wall clock behind every stamp the app writes. Tests pin it to a known instant so that
// dates and timestamps can be checked exactly.
class Clock {
public:
    // Microseconds since the Unix epoch.
    static qint64 nowMicros();
    // Pins the clock to `micros`, or releases it with std::nullopt.
    static void pin(std::optional<qint64> micros);
};

} // namespace velloria
