#!/bin/sh
# Builds the camera software and runs the whole camera on this PC:
#
#     sh scripts/run-demo.sh [--another-codec] [SCENARIO]
#
# It plays SCENARIO (a scenario file; by default a meeting of about a
# minute) on the camera's sensors and on its face-detection and
# speaker-tracking stand-ins, shows the camera's timeline live, stops by
# itself at the scenario's end and prints a summary. Every log, the
# timeline, the pictures and their contact sheet go to one run directory,
# printed at the start and kept. scripts/whole-camera.sh says what runs
# and which variables it reads (KV_RUN_SECONDS, KV_SCENARIO_START,
# KV_SCENARIO_SEED).
#
# Ctrl-C or SIGTERM stops everything in reverse order. KV_RUN_SECONDS=N
# stops it cleanly N seconds after the camera has paired and exits 0.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
BUILD=${KV_BUILD_DIR:-build/release}
# The project's default configuration, of which only the programs of the run
# are built; CI builds the rest of it in the same tree.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$BUILD" -j "$(nproc)" --target camera-sim codec-pairing metricsd ntpconfd facedetect-sim \
    voicefollow-sim contact-sheet kvshell-client swcheck
BIN="$BUILD/bin" exec sh scripts/whole-camera.sh "$@"
