#!/bin/sh
# Builds the fuzz configuration with clang: every fuzz target as a libFuzzer
# program, and only the libraries they link, then runs each fuzzer once over
# its seed corpus, so that a fuzzer that does not link, start or pass its
# seeds shows here (CI runs this). Nothing is fuzzed here; see
# cmake/KvFuzz.cmake for a fuzzing run.
set -eu
cd "$(dirname "$0")/.."
sh scripts/install-deps.sh clang libclang-rt-14-dev
BUILD=${KV_FUZZ_BUILD_DIR:-build/fuzz}
JOBS=$(nproc)
CC=clang CXX=clang++ cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_FUZZ=ON -DKV_SANITIZE=ON \
    -DKV_BUILD_BENCH=OFF
cmake --build "$BUILD" -j "$JOBS" --target fuzzers
ctest --test-dir "$BUILD" -L fuzzer --output-on-failure -j "$JOBS"
