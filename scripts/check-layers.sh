#!/bin/sh
# Checks the layering of the tree. Changes nothing: prints each breach and
# exits 1, or 0 when there is none.
#  - No production target (one built with the tests and benchmarks off,
#    outside sim/) links a target of sim/, directly or through another.
#  - No source under platform/ includes a header of functional/.
# The targets come from CMake itself (its file API), in a throwaway build
# tree configured with the tests and benchmarks off.
set -eu
cd "$(dirname "$0")/.."

tree=$(mktemp -d)
trap 'rm -rf "$tree"' EXIT
mkdir -p "$tree/.cmake/api/v1/query"
touch "$tree/.cmake/api/v1/query/codemodel-v2"
if ! cmake -S . -B "$tree" -G Ninja -DKV_BUILD_TESTS=OFF -DKV_BUILD_BENCH=OFF >"$tree/configure.log" 2>&1; then
    cat "$tree/configure.log" >&2
    echo "check-layers: configuring failed" >&2
    exit 2
fi

status=0
python3 - "$tree" <<'EOF' || status=$?
import glob, json, os, re, sys

tree = sys.argv[1]
reply = os.path.join(tree, ".cmake/api/v1/reply")

# Known breaches, each with the reason it stands; a breach listed here that
# no longer happens is reported too, so the list only shrinks.
ALLOWED_INCLUDES = set()


def load(name):
    with open(os.path.join(reply, name)) as f:
        return json.load(f)


index = load(sorted(glob.glob(os.path.join(reply, "index-*.json")))[-1].split("/")[-1])
codemodel = load(index["reply"]["codemodel-v2"]["jsonFile"])
config = codemodel["configurations"][0]
targets = {}
for entry in config["targets"]:
    target = load(entry["jsonFile"])
    targets[entry["id"]] = {
        "name": target["name"],
        "dir": target["paths"]["source"],
        "deps": [d["id"] for d in target.get("dependencies", [])],
    }


def in_sim(target):
    return target["dir"] == "sim" or target["dir"].startswith("sim/")


def sim_path(start):
    """The chain of targets from `start` to the first one of sim/, or None."""
    seen = {start}
    queue = [[start]]
    while queue:
        chain = queue.pop(0)
        for dep in targets[chain[-1]]["deps"]:
            if dep in seen:
                continue
            seen.add(dep)
            if in_sim(targets[dep]):
                return chain + [dep]
            queue.append(chain + [dep])
    return None


breaches = []
for tid, target in sorted(targets.items(), key=lambda t: t[1]["name"]):
    if in_sim(target):
        continue
    chain = sim_path(tid)
    if chain:
        breaches.append("%s (%s) links sim/: %s" % (target["name"], target["dir"],
                                                      " -> ".join(targets[t]["name"] for t in chain)))

# Headers by the name they are included with: <include root>/<name>.
def headers_under(pattern):
    names = set()
    for root in glob.glob(pattern, recursive=True):
        if not os.path.isdir(root):
            continue
        for path in glob.glob(os.path.join(root, "**", "*.h"), recursive=True):
            names.add(os.path.relpath(path, root))
    return names


functional = headers_under("functional/**/include")
elsewhere = headers_under("platform/**/include") | headers_under("product/**/include") | headers_under("include")
include_line = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]')
seen_allowed = set()
for path in sorted(glob.glob("platform/**/*", recursive=True)):
    if not path.endswith((".h", ".c", ".cpp")) or not os.path.isfile(path):
        continue
    with open(path, errors="replace") as f:
        for number, line in enumerate(f, 1):
            m = include_line.match(line)
            if not m:
                continue
            name = m.group(1)
            here = os.path.normpath(os.path.join(os.path.dirname(path), name))
            if here.startswith("functional/") or (name in functional and name not in elsewhere):
                if (path, name) in ALLOWED_INCLUDES:
                    seen_allowed.add((path, name))
                    continue
                breaches.append("%s:%d includes functional/ (%s)" % (path, number, name))
for path, name in sorted(ALLOWED_INCLUDES - seen_allowed):
    breaches.append("%s no longer includes %s: take it off the allowed list" % (path, name))

for breach in breaches:
    print("check-layers: " + breach, file=sys.stderr)
if breaches:
    sys.exit(1)
allowed = " beyond the %d allowed" % len(ALLOWED_INCLUDES) if ALLOWED_INCLUDES else ""
print("check-layers: %d production targets, none links sim/; platform/ includes no functional/ header%s"
      % (sum(not in_sim(t) for t in targets.values()), allowed))
EOF
exit $status
