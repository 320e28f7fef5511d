#!/bin/sh
# Checks that every tracked C and C++ source is laid out as .clang-format
# says. Changes nothing: prints each place that differs and exits 1, or 0
# when all agree. CLANG_FORMAT names another binary (Debian's clang-format
# by default).
set -eu
cd "$(dirname "$0")/.."

CLANG_FORMAT=${CLANG_FORMAT:-clang-format}
if ! command -v "$CLANG_FORMAT" >/dev/null 2>&1; then
    echo "check-format: $CLANG_FORMAT not found (apt-get install clang-format)" >&2
    exit 2
fi

list=$(mktemp)
trap 'rm -f "$list"' EXIT
git ls-files -z -- '*.c' '*.cpp' '*.h' >"$list"
files=$(tr '\0' '\n' <"$list" | wc -l)
if xargs -0 -r "$CLANG_FORMAT" --style=file --dry-run --Werror <"$list"; then
    echo "check-format: $files files formatted"
else
    echo "check-format: files above differ from .clang-format; format them with:" >&2
    echo "  git ls-files -z -- '*.c' '*.cpp' '*.h' | xargs -0 $CLANG_FORMAT -i --style=file" >&2
    exit 1
fi
