#pragma once

#include <QString>

#include <exception>

namespace velloria {

// Why the app could not open the diary, in words for the user: what happened, where, and what to
// do about it, with the technical detail last.
struct StartFailure {
    QString title;
    QString text;
    QString detail;
};

// The failure of one start-up step: the data directory (`dataDirectory` empty until known), the
// diary, the keychain.
StartFailure describeStartFailure(const std::exception& error, const QString& dataDirectory);

// Shows `failure` in a window and returns when the user closes it (or the app is asked to quit).
void showStartFailure(const StartFailure& failure);

} // namespace velloria
