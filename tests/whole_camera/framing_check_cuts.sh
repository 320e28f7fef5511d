#!/bin/sh
# framing-check's cut check on small made-up runs: a cut may follow a cut
# onto another lens sooner, by the time that lens waits for its focus, but
# no sooner, and cuts on one lens keep the director's whole hold. With the
# camera's event log the hold counts from the director's requests, and the
# application must show each framing soon after its request.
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

# logged NAME EXPECTED_STATUS "SECOND LENS"... -- "SECOND LINE"...: the run
# of check with a camera event log of the LINEs, the scenario's clock
# starting at boot.
printf '00:00:00.000 0 0.00\n' >"$DIR/clock"
logged() {
    name=$1 expected=$2
    shift 2
    cuts=""
    while [ "$1" != -- ]; do
        cuts="$cuts$1;"
        shift
    done
    shift
    : >"$DIR/camcore.log"
    for line in "$@"; do
        echo "$line" >>"$DIR/camcore.log"
    done
    {
        echo "    1.0 s  camera ready"
        echo "    1.2 s  framing: lens W, centre 2528,1458, width 100% of the sensor (first); shows p"
        echo "$cuts" | tr ';' '\n' | while read -r second lens; do
            [ -z "$second" ] || echo "   $second s  framing: lens $lens, centre 1803,1378, width 40% of the sensor (cut); shows p"
        done
    } >"$DIR/timeline.log"
    expect "$name" "$expected" --no-talker-checks "cuts only" --camera-log "$DIR/camcore.log" "$DIR/clock" \
        "$DIR/room.scn" "$DIR/timeline.log" "$DIR/summary.txt"
}
ask() { echo "$1 Director[1]: [SingleSpeaker] onActiveSpeaker : Reframe : TraditionalCloseUp : $2 : (-0.9,-0.5) - ( 0.3, 0.2)"; }
shown() { echo "$1 report framing: 0 $2 -16.884 1.162 -3.000 29.959"; }
# A loaded machine held the cut onto the right lens 2.5 s behind the request.
logged "a cut 1.0 s after a late cut onto another lens, the director's hold apart" 0 "12.2 R" "13.2 R" -- \
    "$(ask 9.600 R)" "$(shown 12.100 R)" "$(ask 12.600 R)" "$(shown 12.650 R)"
logged "a cut 1.0 s after a late cut onto another lens, asked 1.5 s after it" 1 "12.2 R" "13.2 R" -- \
    "$(ask 11.100 R)" "$(shown 12.100 R)" "$(ask 12.600 R)" "$(shown 12.650 R)"
logged "a framing shown 4 s after the director asked for it" 1 "12.2 R" -- "$(ask 8.000 R)" "$(shown 12.100 R)"
exit $failed
