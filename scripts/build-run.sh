#!/usr/bin/env bash
# Builds the app and the stand-in (no tests) into build-run/, with the app's built-in server
# address on the local stand-in at port ${VELLORIA_DEMO_PORT:-8787}.
set -euo pipefail
cd "$(dirname "$0")/.."
port=${VELLORIA_DEMO_PORT:-8787}
cmake -S . -B build-run -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DVELLORIA_BUILD_TESTS=OFF -DVELLORIA_BUILD_BENCH=OFF \
    -DVELLORIA_DEFAULT_SERVER_URL="http://127.0.0.1:$port" >/dev/null
cmake --build build-run
