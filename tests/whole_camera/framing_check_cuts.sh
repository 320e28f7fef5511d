#!/bin/sh
# framing-check's cut check on small made-up runs: a cut may follow a cut
# onto another lens sooner, by the time that lens waits for its focus, but
# no sooner, and cuts on one lens keep the director's whole hold.
. "$(dirname "$0")/framing_check_lib.sh"
printf 'room 6 8 1.2\nduration 40\nperson p\n  seat 0.8 2.2 1.2\n' >"$DIR/room.scn"
printf 'played 0.0 s to 30.0 s; camera ready at 1.0 s\n' >"$DIR/summary.txt"

# check NAME EXPECTED_STATUS "SECOND LENS"...: a run whose first framing is
# the wide lens's overview, then a cut at each SECOND onto LENS.
check() {
    name=$1 expected=$2
    shift 2
    {
        echo "    1.0 s  camera ready"
        echo "    1.2 s  framing: lens W, centre 2528,1458, width 100% of the sensor (first); shows p"
        for cut in "$@"; do
            set -- $cut
            echo "   $1 s  framing: lens $2, centre 1803,1378, width 40% of the sensor (cut); shows p"
        done
    } >"$DIR/timeline.log"
    expect "$name" "$expected" --no-talker-checks "cuts only" "$DIR/room.scn" "$DIR/timeline.log" \
        "$DIR/summary.txt"
}
check "a cut 2.2 s after a cut onto another lens" 0 "10.0 R" "12.2 R"
check "a cut 1.2 s after a cut onto another lens" 1 "10.0 R" "11.2 R"
check "a cut 2.2 s after a cut on the same lens" 1 "10.0 R" "14.0 R" "16.2 R"
check "cuts on the same lens a hold apart" 0 "10.0 R" "14.0 R" "17.0 R"
exit $failed
