# Sourced by the tests of framing-check on small made-up runs: DIR, a
# private directory removed on exit, and `expect NAME STATUS ARG...`, which
# runs framing-check with the ARGs and, unless it exits STATUS, prints what
# it said and sets failed to 1.
set -u
: "${KV_BIN_DIR:?KV_BIN_DIR must name the built programs}"
DIR=$(mktemp -d "${TMPDIR:-/tmp}/framing-check.XXXXXX")
trap 'rm -rf "$DIR"' EXIT
failed=0
expect() {
    expect_name=$1 expect_status=$2
    shift 2
    "$KV_BIN_DIR/framing-check" "$@" >"$DIR/out" 2>&1
    status=$?
    if [ "$status" -ne "$expect_status" ]; then
        echo "$expect_name: framing-check exited $status, not $expect_status:"
        cat "$DIR/out"
        failed=1
    fi
}
