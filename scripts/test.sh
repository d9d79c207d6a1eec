#!/usr/bin/env bash
# Installs what is missing, checks the formatting, builds with warnings as errors and runs every
# test headless.
# The tests get services of their own, started here and stopped after: a private D-Bus session
# with an unlocked gnome-keyring (the real keychain test) in a throw-away home directory, and a
# private PulseAudio whose microphone hears a tone (the real recording test).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh

# One formatter for every source: a file clang-format would change fails the run
# (clang-format -i on it mends it).
git ls-files -z -- '*.cpp' '*.h' | xargs -0 clang-format --dry-run --Werror

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELLORIA_WERROR=ON >/dev/null
cmake --build build

# A short fixed-seed slice of the fuzzers; the long run is bash scripts/fuzz.sh.
bash scripts/fuzz.sh 20000

sandbox=$(mktemp -d)
trap 'rm -rf "$sandbox"' EXIT
mkdir -m 700 "$sandbox/home" "$sandbox/runtime"
export HOME="$sandbox/home" XDG_RUNTIME_DIR="$sandbox/runtime"
export XDG_DATA_HOME="$HOME/.local/share" XDG_CONFIG_HOME="$HOME/.config"
export QT_QPA_PLATFORM=offscreen

dbus-run-session -- bash -c '
    set -e
    printf "ci-password" | gnome-keyring-daemon --unlock --components=secrets >/dev/null
    bash scripts/audio-session.sh ctest --test-dir build --output-on-failure --timeout 600 -j2
'
