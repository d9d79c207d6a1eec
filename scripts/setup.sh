#!/usr/bin/env bash
# Installs every Debian package Velloria needs to build, test and run; skips what is there.
# Idempotent: on a machine that has everything it only checks and returns.
set -euo pipefail

packages=(
    # build
    cmake ninja-build g++ pkg-config clang-format git ca-certificates
    qt6-base-dev qt6-multimedia-dev qt6-svg-dev qtkeychain-qt6-dev qcoro-qt6-dev
    libsqlitecpp-dev libsqlite3-dev libcpp-httplib-dev libcrypt-dev nlohmann-json3-dev libzip-dev
    libmd4c-dev libsodium-dev libfontconfig-dev
    libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev
    # the icon fonts are cut to the glyphs the interface draws (scripts/subset-icons.py)
    python3-fonttools
    # look and feel
    fonts-noto-cjk fonts-noto-color-emoji fonts-material-design-icons-iconfont
    # packaging checks, README screenshots
    desktop-file-utils appstream dpkg-dev file xdotool poppler-utils
    # headless tests: display, keychain, audio
    xvfb xauth dbus gnome-keyring
    pulseaudio pulseaudio-utils
    gstreamer1.0-plugins-base gstreamer1.0-plugins-good gstreamer1.0-plugins-bad
    espeak-ng sox ffmpeg
    # tests only: a YAML reader checks the Markdown export's front matter
    libyaml-cpp-dev
    # start-up measured from outside (bench/startup_outside.py): X events from Debian's python3
    python3-xlib
    # fuzzing: libFuzzer comes with clang's runtime
    clang libclang-rt-14-dev
)

missing=()
for p in "${packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$p" 2>/dev/null || true)
    [[ "$status" == "install ok installed" ]] || missing+=("$p")
done
# npm fetches the outlined icon font and the SQLite engine; a machine that has no npm of its
# own gets Debian's.
command -v npm >/dev/null || missing+=(npm)
if [ ${#missing[@]} -gt 0 ]; then
    sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    echo "installing: ${missing[*]}"
    export DEBIAN_FRONTEND=noninteractive
    $sudo apt-get update -qq
    $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# The outlined icon font and the SQLite engine come from npm, pinned and checked.
bash "$(dirname "$0")/fetch-icons.sh"
bash "$(dirname "$0")/fetch-sqlite.sh"
