#!/bin/sh
# Runs the whole camera on this PC from programs already built in $BIN, in a
# fresh temporary system root and a network namespace of its own, playing
# one scenario:
#
#     BIN=build/release/bin sh scripts/whole-camera.sh [--another-codec] [SCENARIO]
#
# The camera process (camcore on the board simulator, whose sensors measure
# the scenario's room) has eth0 on a link-local address; beside it run the
# health daemon metricsd, the face-detection and speaker-tracking stand-ins
# playing the same scenario on the same clock, chronyd without privileges
# configured by ntpconfd, and the codec's pairing stand-in pairing with the
# camera on TCP 13491, then driving the codec link on TCP 13496 over TLS as a
# codec would: it subscribes, starts tracking and writes what it hears to
# its timeline.
#
# --another-codec runs everything but the codec stand-in's link: the camera
# is paired and kept paired, its certificates are written to the run
# directory, and the run prints how another codec-side program reaches the
# camera's codec link. The scenario's clock then starts, once that codec's
# place is free, and the run goes on until that codec has joined and left,
# or until the scenario has ended after it joined.
#
# SCENARIO (or KV_SCENARIO) is the scenario file; the default is a meeting
# of about a minute. KV_SCENARIO_START plays it from that second on,
# KV_SCENARIO_SEED draws its noise and misses. The run shows the timeline
# live, stops by itself at the scenario's end, or after KV_RUN_SECONDS
# seconds once the camera has paired, and prints a summary.
#
# Everything goes to one run directory: KV_RUN_DIR when given (an existing
# directory), else a new one, printed at the start and kept. Ctrl-C or
# SIGTERM stops everything in reverse order; nothing else is left behind.
# Exit status: 0 after a run to its end, 1 when the camera did not run it
# through or could not pair, 2 on a bad argument, 77 when this machine
# allows no network namespace.
set -eu
cd "$(dirname "$0")/.."
: "${BIN:?BIN must name the directory of the built programs}"
BIN=$(cd "$BIN" && pwd)

ANOTHER_CODEC=0
if [ "${1:-}" = --another-codec ]; then
    ANOTHER_CODEC=1
    shift
fi
case "${1:-}" in
-*) echo "run: unknown option $1; usage: whole-camera.sh [--another-codec] [SCENARIO]" >&2; exit 2 ;;
esac
KV_SCENARIO=${1:-${KV_SCENARIO:-sim/scenario/demo/one_minute_meeting.scn}}
KV_SCENARIO_SEED=${KV_SCENARIO_SEED:-1}
KV_SCENARIO_START=${KV_SCENARIO_START:-0}
if [ ! -r "$KV_SCENARIO" ] || [ -d "$KV_SCENARIO" ]; then
    echo "run: cannot read the scenario $KV_SCENARIO" >&2
    exit 2
fi
KV_SCENARIO=$(cd "$(dirname "$KV_SCENARIO")" && pwd)/$(basename "$KV_SCENARIO")
case "$KV_SCENARIO_SEED" in
'' | *[!0-9]*) echo "run: KV_SCENARIO_SEED must be a number" >&2; exit 2 ;;
esac
case "$KV_SCENARIO_START" in
'' | *[!0-9]*) echo "run: KV_SCENARIO_START must be a whole number of seconds" >&2; exit 2 ;;
esac
case "${KV_RUN_SECONDS:-}" in
'' | *[!0-9]*) [ -z "${KV_RUN_SECONDS:-}" ] || { echo "run: KV_RUN_SECONDS must be a number of seconds" >&2; exit 2; } ;;
esac
# Without KV_RUN_SECONDS the run ends with the scenario.
SCENARIO_SECONDS=$(awk '$1 == "duration" { print int($2 + 0.999) }' "$KV_SCENARIO")
if [ -z "$SCENARIO_SECONDS" ]; then
    echo "run: the scenario $KV_SCENARIO says no duration" >&2
    exit 2
fi

# The camera runs in a network namespace: as root a plain one, otherwise one
# inside a user namespace.
if [ "$(id -u)" -eq 0 ] && unshare -n true 2>/dev/null; then
    NETNS="unshare -n"
elif unshare -rn true 2>/dev/null; then
    NETNS="unshare -rn"
else
    echo "run: this machine allows no network namespace (neither 'unshare -n' as root nor 'unshare -rn');" >&2
    echo "run: the camera needs one for its eth0 and cannot run here." >&2
    exit 77
fi

if [ -n "${KV_RUN_DIR:-}" ]; then
    RUN_DIR=$(cd "$KV_RUN_DIR" && pwd)
else
    RUN_DIR=$(mktemp -d "${TMPDIR:-/tmp}/kvcamera-run.XXXXXX")
fi
mkdir -p "$RUN_DIR/pictures"
KV_SYSROOT=$(mktemp -d "${TMPDIR:-/tmp}/kvcamera-root.XXXXXX")
# chronyd runs as an unprivileged user: as root that is nobody, inside a user
# namespace the caller's own user (root there).
if [ "$NETNS" = "unshare -n" ]; then
    CHRONY_USER=nobody
    CHRONY_GROUP=nogroup
else
    CHRONY_USER=root
    CHRONY_GROUP=root
fi
export NETNS ANOTHER_CODEC KV_SYSROOT RUN_DIR BIN CHRONY_USER CHRONY_GROUP KV_SCENARIO KV_SCENARIO_SEED KV_SCENARIO_START SCENARIO_SECONDS
echo "run: run directory $RUN_DIR"

# The files the camera finds on its board that no simulated device writes.
mkdir -p "$KV_SYSROOT/config/sysconfig" "$KV_SYSROOT/config/dh" "$KV_SYSROOT/run/hwconfig" \
    "$KV_SYSROOT/mnt/base/active" "$KV_SYSROOT/tmp" "$KV_SYSROOT/upgrade"
openssl genpkey -genparam -algorithm DH -pkeyopt group:ffdhe2048 -out "$KV_SYSROOT/config/dh/param_2048.pem"
echo camera-board-3 >"$KV_SYSROOT/run/hwconfig/target"
echo SN000042 >"$KV_SYSROOT/run/hwconfig/msno"
echo 73-100746 >"$KV_SYSROOT/run/hwconfig/pcb"
echo "jnc1.0.0.1 00 2026-01-01" >"$KV_SYSROOT/mnt/base/active/version"
echo "Revision: v1-0-g0000000" >"$KV_SYSROOT/mnt/base/active/vcinfo.txt"
# Time follows the codec's side of the link; nothing answers there on a PC,
# so chronyd shows the server as unreachable, as a camera without NTP would.
printf 'NTPMODE=Manual\nNTPSERVER1=169.254.10.1\n' >"$KV_SYSROOT/config/sysconfig/ntp"
echo "IPSTACK=IPv4" >"$KV_SYSROOT/config/sysconfig/network"
# chronyd's own directory is private to its user, who must reach it.
mkdir -p "$KV_SYSROOT/run/chrony"
chmod 0755 "$KV_SYSROOT" "$KV_SYSROOT/run"
chmod 0770 "$KV_SYSROOT/run/chrony"
[ "$CHRONY_USER" = root ] || chown "$CHRONY_USER:$CHRONY_GROUP" "$KV_SYSROOT/run/chrony"
printf 'port 0\ncmdport 0\nbindcmdaddress %s\npidfile %s\nkeyfile %s\n' \
    "$KV_SYSROOT/run/chrony/chronyd.sock" "$KV_SYSROOT/run/chrony/chronyd.pid" "$KV_SYSROOT/config/chrony.keys" \
    >"$KV_SYSROOT/run/chrony/chronyd.conf"

INNER=
cleanup() {
    trap - EXIT INT TERM
    if [ -n "$INNER" ]; then
        kill -TERM "$INNER" 2>/dev/null || true
        wait "$INNER" 2>/dev/null || true
    fi
    rm -rf "$KV_SYSROOT"
    echo "run: stopped; everything of this run is in $RUN_DIR"
}
trap cleanup EXIT
trap 'exit 130' INT
trap 'exit 143' TERM

# Inside the namespace: the link, the camera, then the programs beside it.
$NETNS sh -s <<'INSIDE' &
set -u
log() { echo "run: $*" | tee -a "$RUN_DIR/run.log"; }
# True while something in this namespace listens on TCP port $1: read from
# the kernel's socket tables (port in hex after the local address, state
# 0A), so that the server never sees a probe.
listening() {
    awk -v port="$1" 'FNR > 1 { n = split($2, a, ":"); if ($4 == "0A" && a[n] == sprintf("%04X", port)) found = 1 }
        END { exit !found }' /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
# Waits until the command "$@" succeeds while the camera runs; the bound
# only ends a run that would otherwise hang. False when it never did.
wait_for() {
    tries=0
    until "$@"; do
        if ! kill -0 "$CAMERA" 2>/dev/null || [ "$tries" -ge 1200 ]; then
            return 1
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
}
chronyd_answers() {
    /usr/bin/chronyc -h "$KV_SYSROOT/run/chrony/chronyd.sock" tracking >/dev/null 2>&1
}
ip link set lo up
if ! ip link add eth0 address 02:00:5e:10:00:02 type veth peer name peer0 2>>"$RUN_DIR/run.log"; then
    log "cannot make eth0 in the namespace"
    exit 1
fi
sysctl -qw net.ipv6.conf.eth0.accept_dad=0 net.ipv6.conf.peer0.accept_dad=0 2>/dev/null || true
ip addr add 169.254.10.2/16 dev eth0
ip addr add 169.254.10.1/16 dev peer0
ip link set peer0 up
ip link set eth0 up

# Two timelines: the camera's, what camera-sim reads from the crop registers
# beside the scenario's ground truth (who is in the room, who talks), and
# the codec's, what the codec stand-in hears over the codec link. The live
# view shows the room from the first and the codec's side from the second,
# both on the scenario's clock; scenario-clock says which wall-clock time
# (UTC), for a person, and which moment of the machine's monotonic clock
# (seconds since boot, as /proc/uptime and the codec's timeline give it)
# was the scenario's first second. Durations go by the monotonic clock: the
# wall clock may step while the run goes on.
CAMERA_TIMELINE=$RUN_DIR/camera-timeline.log
TIMELINE=$RUN_DIR/codec-timeline.log
if awk -W version 2>/dev/null | grep -q mawk; then
    AWK="awk -W interactive"
else
    AWK=awk
fi
# What a person watching wants from the two timelines: the room as it is,
# the codec's link, director state, framings, people count and the metadata
# summarised whenever what it says changes. Metrics and the like stay in the
# timeline file.
LIVE_VIEW='
function show(t, who, text) { printf "%7.1f s  %-6s %s\n", t, who, text; fflush() }
function field(text, name,   at, rest) {
    at = index(text, " " name "=")
    if (at == 0) return ""
    rest = substr(text, at + length(name) + 2)
    sub(/[] ,)].*/, "", rest)
    return rest
}
BEGIN {
    split("W L R C", lenses, " ")
    getline origin < clockfile
    split(origin, o, " ")
    zero = o[3] - o[2]
}
/^==> / { source = index($0, "camera-timeline") ? "camera" : "codec"; next }
source == "camera" {
    if ($3 == "room:") { t = $1; sub(/^ *[0-9.]+ s  room: /, ""); show(t, "room", $0) }
    else if ($3 == "camera") { t = $1; show(t, "camera", "ready") }
    else if ($3 == "framing:" && registers) { t = $1; sub(/^ *[0-9.]+ s  framing: /, ""); show(t, "crop", $0) }
    next
}
source == "codec" && NF >= 3 {
    t = substr($2, 2) - zero
    event = $3
    rest = $0; sub(/^[^ ]+ [^ ]+ /, "", rest)
    if (event == "link" || event == "stopping" || event == "pairing" || event == "connecting") show(t, "codec", rest)
    else if (event == "sent") show(t, "codec", rest)
    else if (event == "status") show(t, "codec", "camera " rest)
    else if (event == "lighting") show(t, "codec", rest)
    else if (event == "director_state" && $4 != state) { state = $4; show(t, "codec", "director " state) }
    else if (event == "face_count" && $4 != faces) { faces = $4; show(t, "codec", "people count " faces) }
    else if (event == "framing") {
        c = rest; sub(/.* crop=/, "", c); gsub(/:/, "=", c)
        text = sprintf("lens %s, crop x %s y %s w %s", field(rest, "lens"), field(" " c, "x"), field(c, "y"),
                       field(c, "w"))
        if (last_framing[$4] != text) { last_framing[$4] = text; show(t, "codec", "framing " $4 ": " text) }
    } else if (event == "metadata") {
        line = rest
        if (match(line, /crops\(seq=[0-9]+ \[[^]]*\]/)) {
            c = substr(line, RSTART, RLENGTH); gsub(/\[/, " ", c)
            crop = "lens " lenses[field(c, "camera") + 1] " x " field(c, "x") " y " field(c, "y") " w " field(c, "w")
        }
        while (match(line, /\[id=[0-9]+ speaking=[a-z]+/)) {
            r = substr(line, RSTART + 1, RLENGTH - 1)
            split(r, kv, /[= ]/)
            speaking[kv[2]] = kv[4]
            line = substr(line, RSTART + RLENGTH)
        }
        while (match(line, /delete\(id=[0-9]+/)) {
            delete speaking[substr(line, RSTART + 10, RLENGTH - 10)]
            line = substr(line, RSTART + RLENGTH)
        }
        n = 0; talkers = ""
        for (id in speaking) { n++; if (speaking[id] == "true") talkers = talkers (talkers == "" ? "" : ", ") id }
        summary = "crop " crop "; " n " tracked, speaking: " (talkers == "" ? "nobody" : "id " talkers)
        if (summary != last_summary) { last_summary = summary; show(t, "codec", "metadata " summary) }
    }
}'

CAMERA=
STAMPER=
METRICS=
CHRONYD=
NTPCONFD=
FOLLOWER=
stop_time() {
    for pid in $NTPCONFD $CHRONYD; do
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid" 2>/dev/null || true
    done
    [ -z "$CHRONYD$NTPCONFD" ] || log "ntpconfd and chronyd stopped"
    NTPCONFD=
    CHRONYD=
}
PEERS=
stop_peers() {
    # Each stand-in stops on SIGTERM by its own clean path and removes its
    # socket; the last started stops first.
    for peer in $PEERS; do
        pid=${peer#*=}
        kill -TERM "$pid" 2>/dev/null || true
        wait "$pid"
        log "${peer%=*} stopped (exit status $?)"
    done
    PEERS=
}
stop_metrics() {
    if [ -n "$METRICS" ]; then
        kill -TERM "$METRICS" 2>/dev/null || true
        # metricsd installs no signal handler: SIGTERM ends it by its default
        # action, which is its orderly stop. The shell's own notice is not
        # news, so it goes.
        wait "$METRICS" 2>/dev/null
        metrics_status=$?
        if [ "$metrics_status" -eq 143 ]; then
            log "metricsd stopped (ended by SIGTERM)"
        else
            log "metricsd stopped (exit status $metrics_status)"
        fi
        METRICS=
    fi
}
CAMERA_STATUS=0
stop_camera() {
    if [ -n "$CAMERA" ]; then
        kill -TERM "$CAMERA" 2>/dev/null || true
        wait "$CAMERA"
        CAMERA_STATUS=$?
        log "camera stopped (exit status $CAMERA_STATUS)"
        CAMERA=
    fi
    # The stamper ends with the camera's last line.
    if [ -n "$STAMPER" ]; then
        wait "$STAMPER" 2>/dev/null || true
        STAMPER=
        rm -f "$RUN_DIR/camcore.pipe"
    fi
}
stop_follower() {
    if [ -n "$FOLLOWER" ]; then
        wait "$FOLLOWER" 2>/dev/null || true
        FOLLOWER=
    fi
}
# Everything in reverse order, then what the run leaves for a person: the
# contact sheet of the pictures and the summary.
finish() {
    stop_time
    stop_metrics
    stop_peers
    stop_camera
    stop_follower
    set -- "$RUN_DIR"/pictures/*.png
    if [ -e "$1" ]; then
        "$BIN/contact-sheet" "$RUN_DIR/contact-sheet.png" "$@" 2>>"$RUN_DIR/run.log" ||
            log "the contact sheet could not be made; see $RUN_DIR/run.log"
    fi
    echo "run: summary"
    if [ -s "$RUN_DIR/summary.txt" ]; then
        sed 's/^/  /' "$RUN_DIR/summary.txt"
    else
        echo "  the camera wrote no summary; see $RUN_DIR/camcore.log"
    fi
    grep -h '^cpu: application' "$RUN_DIR/cpu.txt" 2>/dev/null | sed 's/^cpu: /  camera CPU: /' || true
    echo "  pictures: $RUN_DIR/pictures/ ($(ls "$RUN_DIR/pictures" | grep -c '\.png$') written)"
    [ ! -e "$RUN_DIR/contact-sheet.png" ] || echo "  contact sheet: $RUN_DIR/contact-sheet.png"
    [ ! -s "$TIMELINE" ] || echo "  the codec's timeline: $TIMELINE"
    echo "  the camera's timeline: $CAMERA_TIMELINE"
    echo "  run directory: $RUN_DIR"
}
trap 'finish; exit 0' INT TERM

# The timelines exist before anyone writes them, so that they can be followed.
: >"$TIMELINE"
: >"$CAMERA_TIMELINE"
# The scenario's clock starts when scenario-clock is written (whole, by a
# rename): the camera's sensors and the stand-ins hold the scenario at its
# start second until then. Durations of the run go by the monotonic clock.
monotonic_seconds() { cut -d . -f 1 /proc/uptime; }
STARTED=
start_scenario_clock() {
    echo "$(date -u +%H:%M:%S.%N) $KV_SCENARIO_START $(cut -d ' ' -f 1 /proc/uptime)" >"$RUN_DIR/scenario-clock.new"
    mv "$RUN_DIR/scenario-clock.new" "$RUN_DIR/scenario-clock"
    STARTED=$(monotonic_seconds)
}
# With --another-codec it starts once that codec's place is free.
[ "$ANOTHER_CODEC" -eq 1 ] || start_scenario_clock
# The camera's event log has each line stamped with the seconds since boot,
# the clock of the codec's timeline, by a process of its own, which keeps
# the last lines of a camera that crashes.
mkfifo "$RUN_DIR/camcore.pipe"
python3 -u -c 'import sys, time
for line in sys.stdin.buffer:
    sys.stdout.buffer.write(b"%.3f " % time.clock_gettime(time.CLOCK_BOOTTIME) + line)' \
    <"$RUN_DIR/camcore.pipe" >"$RUN_DIR/camcore.log" &
STAMPER=$!
# The camera's own system has its package checker and the board command on
# the PATH it runs programs from; the board command names the board's target.
PATH="$BIN:$PATH" KV_PCB_TARGET=$(cat "$KV_SYSROOT/run/hwconfig/target") "$BIN/camera-sim" --scenario "$KV_SCENARIO" \
    --start "$KV_SCENARIO_START" --scenario-clock "$RUN_DIR/scenario-clock" --timeline "$CAMERA_TIMELINE" --summary "$RUN_DIR/summary.txt" \
    --pictures "$RUN_DIR/pictures" --picture-every 5 --cpu "$RUN_DIR/cpu.txt" 2>"$RUN_DIR/camcore.pipe" >&2 &
CAMERA=$!
log "camera started (pid $CAMERA), eth0 at 169.254.10.2; event log: $RUN_DIR/camcore.log"
# The services the camera's detector and tracker clients reach on
# /run/facedetect and /run/voicefollow under the system root, on the clock
# the camera's sensors measure the same scenario on.
"$BIN/facedetect-sim" --scenario "$KV_SCENARIO" --start "$KV_SCENARIO_START" --seed "$KV_SCENARIO_SEED" \
    --scenario-clock "$RUN_DIR/scenario-clock" 2>"$RUN_DIR/facedetect.log" &
PEERS="facedetect-sim=$!"
"$BIN/voicefollow-sim" --scenario "$KV_SCENARIO" --start "$KV_SCENARIO_START" --seed "$KV_SCENARIO_SEED" \
    --scenario-clock "$RUN_DIR/scenario-clock" 2>"$RUN_DIR/voicefollow.log" &
PEERS="voicefollow-sim=$! $PEERS"
log "playing $KV_SCENARIO from $KV_SCENARIO_START s (seed $KV_SCENARIO_SEED) on the camera's sensors and the face-detection and speaker-tracking stand-ins"
# The view ends by itself once the camera has stopped and it has shown
# the last lines.
tail -n +1 -f --pid="$CAMERA" "$CAMERA_TIMELINE" "$TIMELINE" 2>/dev/null |
    $AWK -v clockfile="$RUN_DIR/scenario-clock" -v registers="$ANOTHER_CODEC" "$LIVE_VIEW" &
FOLLOWER=$!
tries=0
until [ "$(cat "$KV_SYSROOT/run/systemstate/system-status" 2>/dev/null)" = READY ]; do
    if ! kill -0 "$CAMERA" 2>/dev/null || [ "$tries" -ge 1200 ]; then
        log "the camera did not come up; the end of its log:"
        tail -n 20 "$RUN_DIR/camcore.log" >&2
        stop_peers
        stop_camera
        stop_follower
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done
log "camera ready"
if [ "$NETNS" = "unshare -n" ]; then
    ENTER="nsenter -t $$ -n"
else
    ENTER="nsenter -t $$ -U -n --preserve-credentials"
fi
log "the camera's console (127.0.0.1:4217 in its namespace), from another terminal as this user:"
log "  $ENTER $BIN/kvshell-client"
log "  its system root is $KV_SYSROOT; commands that change the camera need the user admin"
log "  and a console password, set with: (umask 077; openssl passwd -6 >$KV_SYSROOT/config/adminpw)"
# The health daemon reads the hardware monitor the board writes; it serves
# /run/platform_metrics under the system root.
"$BIN/metricsd" 2>"$RUN_DIR/metricsd.log" >&2 &
METRICS=$!
log "metricsd started (pid $METRICS); log: $RUN_DIR/metricsd.log"
# The time daemon, never allowed to set the clock of this PC, and the daemon
# that keeps it in line with the NTP settings.
if [ "$CHRONY_USER" = root ]; then
    /usr/sbin/chronyd -d -x -U -u root -f "$KV_SYSROOT/run/chrony/chronyd.conf" 2>"$RUN_DIR/chronyd.log" &
else
    setpriv --reuid="$CHRONY_USER" --regid="$CHRONY_GROUP" --clear-groups \
        /usr/sbin/chronyd -d -x -U -u "$CHRONY_USER" -f "$KV_SYSROOT/run/chrony/chronyd.conf" 2>"$RUN_DIR/chronyd.log" &
fi
CHRONYD=$!
# ntpconfd asks chronyd at once, so it starts when chronyd answers on its
# command socket.
chronyd_up() { chronyd_answers || ! kill -0 "$CHRONYD" 2>/dev/null; }
if wait_for chronyd_up && chronyd_answers; then
    KV_NTPCONFD_CHRONYC=/usr/bin/chronyc KV_NTPCONFD_CHRONY_GROUP="$CHRONY_GROUP" \
        "$BIN/ntpconfd" -F -p "$KV_SYSROOT/run/ntpconfd.pid" >"$RUN_DIR/ntpconfd.log" 2>&1 &
    NTPCONFD=$!
    log "chronyd (pid $CHRONYD, as $CHRONY_USER) and ntpconfd (pid $NTPCONFD) started; logs: $RUN_DIR/chronyd.log, $RUN_DIR/ntpconfd.log"
else
    log "chronyd does not answer on its command socket, so ntpconfd is not started; see $RUN_DIR/chronyd.log"
fi
# The pairing task opens its port after the camera is ready; the codec
# stand-in tries it once.
if ! wait_for listening 13491; then
    log "the camera does not listen for pairing on port 13491; the end of its log:"
    tail -n 20 "$RUN_DIR/camcore.log" >&2
    finish
    exit 1
fi
paired=0
if [ "$ANOTHER_CODEC" -eq 1 ]; then
    # The codec stand-in only pairs and keeps the camera paired; another
    # program takes its place on the codec link.
    "$BIN/codec-pairing" --certificates "$RUN_DIR" 169.254.10.2 13491 >"$RUN_DIR/codec-pairing.log" 2>&1 &
    CODEC=$!
    PEERS="codec-pairing=$CODEC $PEERS"
    tries=0
    until grep -qs '^codec authority: ' "$RUN_DIR/codec-pairing.log"; do
        if ! kill -0 "$CODEC" 2>/dev/null || [ "$tries" -ge 300 ]; then
            log "codec stand-in could not pair; see $RUN_DIR/codec-pairing.log"
            finish
            exit 1
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
    paired=1
    # The codec link listens once the camera's event loop has built it; its
    # certificate is fetched then, with one handshake, and kept only when it
    # is for the key the codec's authority certified while pairing.
    if ! wait_for listening 13496; then
        log "the camera's codec link does not listen on port 13496; the end of its log:"
        tail -n 20 "$RUN_DIR/camcore.log" >&2
        finish
        exit 1
    fi
    link_key=$(openssl s_client -connect 169.254.10.2:13496 </dev/null 2>>"$RUN_DIR/run.log" |
        openssl x509 -out "$RUN_DIR/codec-link.pem" 2>>"$RUN_DIR/run.log" &&
        openssl x509 -in "$RUN_DIR/codec-link.pem" -noout -pubkey 2>>"$RUN_DIR/run.log") || link_key=
    paired_key=$(openssl x509 -in "$RUN_DIR/camera.pem" -noout -pubkey 2>>"$RUN_DIR/run.log") || paired_key=
    log "the camera is paired and waits for a codec on its codec link:"
    log "  namespace: enter it with '$ENTER' (run it as this user, from another terminal)"
    log "  address: 169.254.10.2 (eth0; the codec side of the link is 169.254.10.1), port 13496, TLS 1.2 or later"
    if [ -n "$link_key" ] && [ "$link_key" = "$paired_key" ]; then
        log "  certificates: the codec link presents $RUN_DIR/codec-link.pem (trust it as it is), for the key"
        log "  the codec's authority ($RUN_DIR/codec-authority.pem) certified while pairing ($RUN_DIR/camera.pem)"
        log "  for example: $ENTER openssl s_client -connect 169.254.10.2:13496 -CAfile $RUN_DIR/codec-link.pem"
    else
        rm -f "$RUN_DIR/codec-link.pem"
        log "  the codec link's certificate could not be fetched or is not for the key certified while pairing"
        log "  ($RUN_DIR/camera.pem); see $RUN_DIR/run.log"
    fi
    log "  the camera asks for no client certificate; it follows talkers once the codec starts tracking"
    start_scenario_clock
    log "the scenario's clock starts now, at $KV_SCENARIO_START s"
else
    # The codec stand-in pairs, then stays, driving the codec link as a codec
    # would (subscribing and starting tracking), until it is stopped first of
    # all the peers. The camera counts as paired once the link is up.
    "$BIN/codec-pairing" --connect --timeline "$TIMELINE" 169.254.10.2 13491 >"$RUN_DIR/codec-pairing.log" 2>&1 &
    CODEC=$!
    PEERS="codec-pairing=$CODEC $PEERS"
    tries=0
    until grep -q ' link up ' "$TIMELINE"; do
        if ! kill -0 "$CODEC" 2>/dev/null || [ "$tries" -ge 300 ]; then
            break
        fi
        tries=$((tries + 1))
        sleep 0.1
    done
    if grep -q ' link up ' "$TIMELINE"; then
        paired=1
        log "codec stand-in paired with the camera and drives the codec link: $(grep -v '^[0-9][0-9]:' "$RUN_DIR/codec-pairing.log" | tr '\n' ' ')"
    else
        log "codec stand-in could not pair or bring the codec link up; see $RUN_DIR/codec-pairing.log"
        finish
        exit 1
    fi
fi
remaining() { echo $((SCENARIO_SECONDS - KV_SCENARIO_START - ($(monotonic_seconds) - STARTED))); }
# True while a codec holds a session on the codec link (a connection to port
# 13496 established).
codec_connected() {
    awk 'FNR > 1 { n = split($2, a, ":"); if ($4 == "01" && a[n] == "34B8") found = 1 } END { exit !found }' \
        /proc/net/tcp /proc/net/tcp6 2>/dev/null
}
if [ -n "${KV_RUN_SECONDS:-}" ]; then
    log "running for $KV_RUN_SECONDS seconds"
    sleep "$KV_RUN_SECONDS" &
    wait $!
elif [ "$ANOTHER_CODEC" -eq 1 ]; then
    # Another program joins when it will; the run goes on until it leaves,
    # or until the scenario has ended after it joined.
    log "waiting for a codec; the run goes on until it leaves or the scenario ends; Ctrl-C stops sooner"
    joined=0
    while kill -0 "$CAMERA" 2>/dev/null; do
        if codec_connected; then
            [ "$joined" -eq 1 ] || log "a codec joined the codec link at $((KV_SCENARIO_START + $(monotonic_seconds) - STARTED)) s of the scenario"
            joined=1
            if [ "$(remaining)" -le 0 ]; then
                log "the scenario has ended"
                break
            fi
        elif [ "$joined" -eq 1 ]; then
            log "the codec left the codec link"
            break
        fi
        sleep 1 &
        wait $!
    done
else
    log "running to the scenario's end, $(remaining) seconds from now; Ctrl-C stops sooner"
    while [ "$(remaining)" -gt 0 ] && kill -0 "$CAMERA" 2>/dev/null; do
        sleep 1 &
        wait $!
    done
fi
ended=1
kill -0 "$CAMERA" 2>/dev/null || { log "the camera ended before the run did"; ended=0; }
if [ -n "${CODEC:-}" ] && ! kill -0 "$CODEC" 2>/dev/null; then
    log "the codec stand-in ended before the run did; see $RUN_DIR/codec-pairing.log"
    paired=0
fi
finish
[ "$ended" -eq 1 ] && [ "$CAMERA_STATUS" -eq 0 ] && [ "$paired" -eq 1 ] || exit 1
exit 0
INSIDE
INNER=$!
status=0
wait "$INNER" || status=$?
INNER=
exit "$status"
