#!/bin/sh
# Plays one scenario through the whole camera (scripts/whole-camera.sh, the
# README's run on the built programs) and judges what the camera put out
# with framing-check, from the camera's side (the crop registers) and from
# the codec's (what the codec stand-in heard over the codec link), with the
# camera's event log for when the director asked for each framing. Exits
# 77, for CTest to skip, where the machine allows no network namespace. The
# run directory is shown on failure and removed.
#
#     play_scenario.sh SCENARIO START SECONDS [--no-talker-checks REASON]
#
# START is where the scenario begins, SECONDS how long the camera runs it
# once it has paired.
set -u
SCENARIO=$1
START=$2
SECONDS_TO_RUN=$3
shift 3
: "${KV_BIN_DIR:?KV_BIN_DIR must name the built programs}"
SOURCE_DIR=$(cd "$(dirname "$0")/../.." && pwd)
if ! { [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; } && ! unshare -rn true 2>/dev/null; then
    echo "no network namespace can be made here (neither 'unshare -n' as root nor 'unshare -rn')"
    exit 77
fi
RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kvcamera-test.XXXXXX")
trap 'rm -rf "$RUN_DIR"' EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

status=0
BIN=$KV_BIN_DIR KV_RUN_DIR=$RUN_DIR KV_SCENARIO_START=$START KV_RUN_SECONDS=$SECONDS_TO_RUN \
    sh "$SOURCE_DIR/scripts/whole-camera.sh" "$SCENARIO" || status=$?
if [ "$status" -eq 77 ]; then
    exit 77
fi
if [ "$status" -ne 0 ]; then
    echo "the whole camera did not run the scenario through (exit status $status); its event log ends:"
    tail -n 30 "$RUN_DIR/camcore.log" 2>/dev/null
    exit 1
fi
if ! "$KV_BIN_DIR/framing-check" "$@" --codec "$RUN_DIR/codec-timeline.log" "$RUN_DIR/scenario-clock" \
    --camera-log "$RUN_DIR/camcore.log" "$RUN_DIR/scenario-clock" \
    "$SCENARIO" "$RUN_DIR/camera-timeline.log" "$RUN_DIR/summary.txt"; then
    echo "the camera's timeline:"
    cat "$RUN_DIR/camera-timeline.log"
    echo "what the codec heard (metrics and metadata left out):"
    grep -v ' metadata \| [a-z_]*metrics ' "$RUN_DIR/codec-timeline.log"
    echo "the director's decisions:"
    grep 'Director\[[0-9]*\]: \[' "$RUN_DIR/camcore.log"
    exit 1
fi
# Each framing change left its picture.
framings=$(grep -c ' framing: ' "$RUN_DIR/camera-timeline.log")
pictures=$(ls "$RUN_DIR/pictures" | grep -c -- '-framing\.png$')
if [ "$framings" -ne "$pictures" ]; then
    echo "$framings framing changes but $pictures pictures of them"
    exit 1
fi
if [ ! -s "$RUN_DIR/contact-sheet.png" ]; then
    echo "no contact sheet"
    exit 1
fi
exit 0
