#!/bin/sh
# framing-check's reading of the codec's side on small made-up runs: what
# the codec heard is placed on the scenario's clock by the monotonic stamps,
# so a step of the wall clock in the middle of a run changes nothing, while
# a framing heard late on the monotonic clock is still found out.
. "$(dirname "$0")/framing_check_lib.sh"
printf 'room 6 8 1.2\nduration 40\nperson p\n  seat 0.8 2.2 1.2\n' >"$DIR/room.scn"
printf 'played 0.0 s to 30.0 s; camera ready at 1.0 s\n' >"$DIR/summary.txt"
# The crop registers: the overview, a cut onto the right lens at 10 s and
# back to the overview at 20 s.
cat >"$DIR/timeline.log" <<'TIMELINE'
    1.0 s  camera ready
    1.2 s  framing: lens W, centre 2528,1458, width 100% of the sensor (first); shows p
   10.0 s  framing: lens R, centre 1803,1378, width 40% of the sensor (cut); shows p
   20.0 s  framing: lens W, centre 2528,1458, width 100% of the sensor (cut); shows p
TIMELINE
# The scenario's second 0 was 10:00:00 UTC and 1000 s on the monotonic clock.
echo "10:00:00.000000000 0 1000.00" >"$DIR/scenario-clock"

# check NAME EXPECTED_STATUS SECOND_THE_LAST_FRAMING_IS_HEARD WALL_CLOCK_STEP:
# the codec hears each framing of the registers, the last one at the given
# monotonic second; the wall clock steps by the given seconds before it.
check() {
    name=$1 expected=$2 last=$3 step=$4
    utc() { awk -v s="$1" 'BEGIN { printf "10:00:%06.3f", s }'; }
    plus() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a + b }'; }
    {
        echo "$(utc 0.5) +1000.500 link up control=true update=true"
        echo "$(utc 0.6) +1000.600 sent start_tracking"
        echo "$(utc 1.3) +1001.300 framing main lens=W pan=0.000 tilt=0.000 crop=x:0.000 y:0.000 w:2.000"
        echo "$(utc 10.1) +1010.100 framing main lens=R pan=0.000 tilt=0.000 crop=x:-0.287 y:0.000 w:0.800"
        echo "$(utc "$(plus "$last" "$step")") +$(plus 1000 "$last") framing main lens=W pan=0.000 tilt=0.000 crop=x:0.000 y:0.000 w:2.000"
        echo "$(utc "$(plus 29.5 "$step")") +1029.500 link down (closed by the codec)"
    } >"$DIR/codec-timeline.log"
    expect "$name" "$expected" --no-talker-checks "the codec's clock only" --codec "$DIR/codec-timeline.log" \
        "$DIR/scenario-clock" "$DIR/room.scn" "$DIR/timeline.log" "$DIR/summary.txt"
}
check "every framing heard in time" 0 20.1 0
check "the wall clock steps 16 s forward before the last framing" 0 20.1 16.1
check "the wall clock steps 9 s back before the last framing" 0 20.1 -9
check "the last framing heard 8 s late, the wall clock steady" 1 28.1 0
exit $failed
