#!/bin/sh
# Checks camcore's systemd unit with systemd-analyze verify.
# Usage: verify-unit.sh UNIT PROGRAM COPY ANALYZE
# Exits 77 (skipped) when systemd-analyze is not installed.
set -eu
unit=$1 program=$2 copy=$3 analyze=${4:-}
if [ -z "$analyze" ] || [ ! -x "$analyze" ]; then
    echo "systemd-analyze is not installed: unit not checked"
    exit 77
fi
grep -qx 'Type=notify' "$unit" || { echo "$unit: not Type=notify"; exit 1; }
mkdir -p "$(dirname "$copy")"
sed "s|^ExecStart=/usr/bin/camcore\$|ExecStart=$program|" "$unit" >"$copy"
out=$("$analyze" verify "$copy" 2>&1) || { echo "$out"; exit 1; }
# verify also reports problems of other units of this machine; only lines
# about this unit count.
if printf '%s\n' "$out" | grep -F "$(basename "$copy")"; then
    exit 1
fi
echo "$(basename "$unit"): verified"
