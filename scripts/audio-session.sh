#!/usr/bin/env bash
# Runs a command with a private PulseAudio server whose default microphone hears a steady tone:
# a null sink "vsink", its monitor remapped as source "vmic" (Qt lists no monitor sources), and
# a tone played into the sink, which also keeps the sink delivering small blocks.
#   scripts/audio-session.sh COMMAND...
set -euo pipefail
runtime=$(mktemp -d)
chmod 700 "$runtime"
export XDG_RUNTIME_DIR="$runtime" PULSE_RUNTIME_PATH="$runtime/pulse"
pulseaudio --daemonize=no -n --exit-idle-time=-1 --log-target=stderr --log-level=error \
    -L module-native-protocol-unix \
    -L "module-null-sink sink_name=vsink rate=44100 channels=2" \
    -L "module-remap-source master=vsink.monitor source_name=vmic" 2>/dev/null &
pulse=$!
tone=""
stop() {
    [ -n "$tone" ] && kill "$tone" 2>/dev/null
    kill "$pulse" 2>/dev/null
    wait 2>/dev/null || true
    rm -rf "$runtime"
}
trap stop EXIT
for _ in $(seq 50); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-source vmic
sox -q -n -r 44100 -c 2 -b 16 -e signed -t raw - synth 3600 sine 440 vol 0.3 2>/dev/null |
    pacat --playback --raw --format=s16le --rate=44100 --channels=2 --latency-msec=20 -d vsink &
tone=$!
sleep 2.5
VELLORIA_TEST_AUDIO=1 "$@"
