#!/bin/sh
# Checks the metricsd unit with systemd-analyze, the built program standing
# in for the installed one. Any complaint about the unit fails the check.
set -eu
unit=$1
program=$2
if ! command -v systemd-analyze >/dev/null 2>&1; then
    echo "systemd-analyze is not installed: unit not checked"
    exit 77
fi
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
sed "s|^ExecStart=/usr/bin/metricsd\$|ExecStart=$program|" "$unit" >"$dir/metricsd.service"
if ! grep -qx "ExecStart=$program" "$dir/metricsd.service"; then
    echo "$unit: no ExecStart=/usr/bin/metricsd line"
    exit 1
fi
status=0
output=$(systemd-analyze verify "$dir/metricsd.service" 2>&1) || status=$?
printf '%s\n' "$output"
if [ "$status" -ne 0 ] || printf '%s' "$output" | grep -q 'metricsd\.service'; then
    exit 1
fi
