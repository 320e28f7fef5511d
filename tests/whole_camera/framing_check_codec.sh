#!/bin/sh
# framing-check's judgement from the codec's side on small made-up runs: a
# talker counts as framed close only when the framing the codec heard holds
# the talker's whole face (a shot of two will do when the voice could be
# either's), and only once the camera has reported people to the codec;
# the metadata must place a seated person at about the distance the person
# sits at, unless a talker's voice came near that person lately.
. "$(dirname "$0")/framing_check_lib.sh"
# p sits 2.43 m from the camera; the right lens draws the face at x -0.122,
# y -0.098, 0.113 wide.
printf 'room 6 8 1.2\nduration 40\nperson p\n  seat 0.8 2.3 1.2\n  talk 5 25\n' >"$DIR/room.scn"
# w talks while walking past p's bearing (about 10 s) and is far from it
# by the time of the metadata (12 s).
printf 'room 6 8 1.2\nduration 40\nperson p\n  seat 0.8 2.3 1.2\n  talk 5 25\nperson w\n  at 0 -1.6 4.6 1.65\n  at 9 0 4.6 1.65\n  at 11 3 4.6 1.65\n  enter 2\n  talk 5 25\n' >"$DIR/walker.scn"
# q stands behind p at nearly p's bearing and never talks; the wide lens
# draws p's face at x 0.465, y -0.107 and q's at x 0.451, y -0.268.
printf 'room 6 8 1.2\nduration 40\nperson p\n  seat 0.8 2.3 1.2\n  talk 5 25\nperson q\n  at 0 1.2 3.5 1.65\n' >"$DIR/pair.scn"
printf 'played 0.0 s to 30.0 s; camera ready at 1.0 s\n' >"$DIR/summary.txt"
printf '00:00:00.000 0 -1.00\n' >"$DIR/clock"

# check NAME EXPECTED_STATUS CROP_X DISTANCE [COUNTED]: a cut at CUT seconds
# (10 unless set) from the overview to a crop 40% of the right lens wide
# centred at CROP_X, metadata placing p DISTANCE metres away 2 s later, and
# the camera's first count of faces at COUNTED seconds (2 unless given).
# With SHOT set, the wide lens narrows to 68% of the sensor, still showing
# p, at 4.5 s. LENS, WIDTH (in half sensor widths) and Y place the crop on
# another lens; ROOM names another room and SHOWS whom the framings show;
# WALKER leaves the talker checks out.
check() {
    name=$1 expected=$2 x=$3 distance=$4 counted=${5:-2} cut=${CUT:-10}
    lens=${LENS:-R} width=${WIDTH:-0.800} y=${Y:--0.098}
    centre=$(awk -v x="$x" 'BEGIN { printf "%d", (x + 1) * 2528 }')
    share=$(awk -v w="$width" 'BEGIN { printf "%d", w * 50 }')
    camera=$(awk -v l="$lens" 'BEGIN { print index("WLRC", l) - 1 }')
    {
        echo "    1.0 s  camera ready"
        echo "    1.2 s  framing: lens W, centre 2528,1458, width 100% of the sensor (first); shows ${SHOWS:-p}"
        [ -n "${SHOT:-}" ] && echo "    4.5 s  framing: lens W, centre 2528,1458, width 68% of the sensor (cut); shows ${SHOWS:-p}"
        echo "   $cut.2 s  framing: lens $lens, centre $centre,1200, width $share% of the sensor (cut); shows ${SHOWS:-p}"
    } >"$DIR/timeline.log"
    {
        echo "00:00:01.000 +0.000 sent start_tracking"
        echo "00:00:01.000 +0.000 framing main lens=W pan=0.000 tilt=-5.000 hfov=81.963 roll=0.000 crop=x:0.000 y:0.000 w:2.000"
        echo "00:00:01.000 +$((counted - 1)).000 face_count 1"
        [ -n "${SHOT:-}" ] &&
            echo "00:00:04.300 +3.300 framing main lens=W pan=0.000 tilt=-5.000 hfov=55.000 roll=0.000 crop=x:0.000 y:0.000 w:1.360"
        echo "00:00:$cut.000 +$((cut - 1)).000 framing main lens=$lens pan=0.000 tilt=0.000 hfov=20.000 roll=0.000 crop=x:$x y:$y w:$width"
        echo "00:00:$((cut + 2)).000 +$((cut + 1)).000 metadata bytes=48 crops(seq=4 [camera=$camera type=3 x=$x y=$y w=$width h=0.450" \
            "roll=0.00]) rois(seq=4 complete=false audio=true [id=1 speaking=true visible=true x=-0.122 y=-0.098" \
            "w=0.113 h=0.113 dist=$distance])"
        echo "00:00:29.000 +28.000 people count 1"
    } >"$DIR/codec.log"
    expect "$name" "$expected" ${WALKER:+--no-talker-checks "a walker"} --codec "$DIR/codec.log" "$DIR/clock" \
        "$DIR/${ROOM:-room.scn}" "$DIR/timeline.log" \
        "$DIR/summary.txt"
}
check "a close-up holding the talker's face" 0 -0.122 2.45
check "a close-up cutting the talker's face, its centre inside" 1 0.258 2.45
# Counted at 22 s, the talk ends before the director could be expected to
# have framed p.
check "a talk over before the camera counted anyone" 0 0.258 2.45 22
check "the talker placed a third further away" 1 -0.122 3.2
CUT=15 check "a close-up 9 s after the talker started" 1 -0.122 2.45
# The director keeps a framing that already shows its new speaker, not
# close, for a while.
CUT=15 SHOT=1 check "a close-up 9 s after the talker started, shown before" 0 -0.122 2.45
WALKER=1 ROOM=walker.scn check "placed at a talker's distance just after the talker walked past" 0 -0.122 3.2
# A voice the tracker cannot tell from a neighbour's may leave the director
# with both as speakers, and a shot of both; a talker alone gets a close-up.
LENS=W WIDTH=1.000 Y=-0.190 ROOM=pair.scn SHOWS="p, q" check "a two-shot of a talker and the neighbour the voice is taken for" 0 0.458 2.45
LENS=W WIDTH=1.000 Y=-0.190 check "a two-shot of a talker alone" 1 0.458 2.45
exit $failed
