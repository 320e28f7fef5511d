#!/bin/sh
# Builds the camera software and runs it on this PC against the stand-ins, in
# a fresh temporary system root.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
BUILD=${KV_BUILD_DIR:-build/release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$(nproc)"
exec "$BUILD/bin/demo" "$@"
