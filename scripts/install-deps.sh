#!/bin/sh
# Installs the Debian packages the build, the tests and the run need, and
# any packages named as arguments (scripts/fuzz-build.sh adds clang's).
# Quick when everything is already there: apt-get runs only for what is missing.
set -eu

PACKAGES="
cmake ninja-build g++ pkg-config
libgtest-dev libgmock-dev libbenchmark-dev
libfmt-dev libboost-regex-dev libhowardhinnant-date-dev
libcurl4-openssl-dev libssl-dev openssl
libfreetype-dev libglib2.0-dev zlib1g-dev
libpng-dev
libudev-dev libsystemd-dev systemd
libfftw3-dev fonts-dejavu-core
python3 libprotobuf-dev
chrony curl edid-decode colord-tests netpbm
nginx-light tinyproxy
iproute2 libiberty-dev ethtool iputils-ping traceroute procps strace
netbase libbsd0 libcap2
clang-format
libcrypt-dev
$*
"

# ntpd of ntpsec answers the NTP control messages that the time-daemon
# client is tested against. The package conflicts with chrony, so it is not
# installed but unpacked here: nothing is configured and no service starts.
NTPSEC_DIR=/opt/kv-ntpsec

# How long an apt-get run waits for another apt run (a fresh machine's daily
# update, unattended upgrades) to let go of its locks.
LOCK_WAIT=600

# apt-get with its arguments, waiting for apt's locks for at most LOCK_WAIT
# seconds. DPkg::Lock::Timeout covers the dpkg lock only; the package lists'
# and the download cache's locks are taken without waiting, so a run stopped
# by one of them is started again until the time is up. Any other failure
# ends it at once, as apt-get reported it.
apt_get() {
    deadline=$(($(date +%s) + LOCK_WAIT))
    errors=$(mktemp)
    told=""
    while :; do
        left=$((deadline - $(date +%s)))
        [ "$left" -gt 0 ] || left=0
        if LC_ALL=C apt-get -o DPkg::Lock::Timeout="$left" "$@" 2>"$errors"; then
            cat "$errors" >&2
            rm -f "$errors"
            return 0
        fi
        held=$(sed -n '/^E: Could not get lock /{s/^E: //p;q;}' "$errors")
        if [ -z "$held" ] || [ "$(date +%s)" -ge "$deadline" ]; then
            cat "$errors" >&2
            rm -f "$errors"
            [ -z "$held" ] ||
                echo "install-deps: apt-get $1 gave up: another apt run still holds its lock after $LOCK_WAIT seconds; run this again once it has ended" >&2
            return 1
        fi
        if [ -z "$told" ]; then
            echo "install-deps: apt-get $1 waits (at most $LOCK_WAIT seconds) for another apt run: $held" >&2
            told=1
        fi
        sleep 5
    done
}

missing=""
for p in $PACKAGES; do
    if ! dpkg-query -W -f='${Status}\n' "$p" 2>/dev/null | grep -q '^install ok installed$'; then
        missing="$missing $p"
    fi
done

if [ -n "$missing" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "install-deps: missing packages:$missing (run as root to install them)" >&2
        exit 1
    fi
    export DEBIAN_FRONTEND=noninteractive
    apt_get update -qq
    # The postinst scripts of chrony, nginx and tinyproxy try to start their
    # daemons; nothing here wants them running (the tests start their own).
    # A policy already in place is left as it is.
    if [ ! -e /usr/sbin/policy-rc.d ]; then
        printf '#!/bin/sh\nexit 101\n' > /usr/sbin/policy-rc.d
        chmod 755 /usr/sbin/policy-rc.d
        trap 'rm -f /usr/sbin/policy-rc.d' EXIT
    fi
    apt_get install -y -qq --no-install-recommends $missing
fi

if [ ! -x "$NTPSEC_DIR/usr/sbin/ntpd" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "install-deps: ntpd missing in $NTPSEC_DIR (run as root to unpack it)" >&2
        exit 1
    fi
    [ -n "$missing" ] || apt_get update -qq
    scratch=$(mktemp -d)
    chown _apt "$scratch" 2>/dev/null || true
    (cd "$scratch" && apt-get download -qq ntpsec)
    mkdir -p "$NTPSEC_DIR"
    dpkg-deb -x "$scratch"/ntpsec_*.deb "$NTPSEC_DIR"
    rm -rf "$scratch"
fi
