#!/bin/sh
# Builds the camera software and runs it on this PC against the stand-ins, in
# a fresh temporary system root: first the board simulator, then the camera
# software as a separate process that shares the simulator's registers.
# KV_RUN_SECONDS=N stops the run cleanly after N seconds (exit status 0).
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh
BUILD=${KV_BUILD_DIR:-build/release}
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF
# Only the two programs the run starts: the rest is the test command's.
cmake --build "$BUILD" -j "$(nproc)" --target boardsim demo

KV_SYSROOT=$(mktemp -d "${TMPDIR:-/tmp}/kvdemo.XXXXXX")
export KV_SYSROOT
SIM=
cleanup() {
    if [ -n "$SIM" ]; then
        kill "$SIM" 2>/dev/null || true
        wait "$SIM" 2>/dev/null || true
    fi
    rm -rf "$KV_SYSROOT"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$BUILD/bin/boardsim" >"$KV_SYSROOT/boardsim.log" 2>&1 &
SIM=$!
tries=0
until grep -q '^boardsim: ready' "$KV_SYSROOT/boardsim.log" 2>/dev/null; do
    if ! kill -0 "$SIM" 2>/dev/null || [ "$tries" -ge 200 ]; then
        echo "demo: the board simulator did not start:" >&2
        cat "$KV_SYSROOT/boardsim.log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.05
done
"$BUILD/bin/demo" "$@"
