#!/bin/sh
# framing-check's check of the room while nobody talks, on small made-up
# runs: once everybody has left, the director keeps the last framing for a
# while before it shows the whole room, and only then is the room owed.
. "$(dirname "$0")/framing_check_lib.sh"
printf 'room 6 8 1.2\nduration 60\nperson p\n  seat 0.8 2.2 1.2\n  enter 0\n  leave 20\n' >"$DIR/room.scn"
printf 'played 0.0 s to 50.0 s; camera ready at 1.0 s\n' >"$DIR/summary.txt"

# check NAME EXPECTED_STATUS [SECOND]: a run that cuts to a close shot of p
# at 10 s and, given SECOND, back to the whole sensor then.
check() {
    name=$1 expected=$2
    {
        echo "    1.0 s  camera ready"
        echo "    1.2 s  framing: lens W, centre 2528,1458, width 100% of the sensor (first); shows p"
        echo "   10.0 s  framing: lens R, centre 1803,1378, width 40% of the sensor (cut); shows p"
        [ $# -gt 2 ] && echo "   $3 s  framing: lens W, centre 2528,1458, width 100% of the sensor (cut); shows nobody"
    } >"$DIR/timeline.log"
    expect "$name" "$expected" --no-talker-checks "the room only" "$DIR/room.scn" "$DIR/timeline.log" \
        "$DIR/summary.txt"
}
check "the close shot kept while the director keeps it after p left" 0 32.0
check "the close shot kept long after p left" 1 40.0
check "the close shot never left" 1
exit $failed
