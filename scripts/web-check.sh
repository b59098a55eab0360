#!/usr/bin/env bash
# The web page in a real browser: builds it with emscripten, serves it from
# 127.0.0.1 and drives headless Chromium through it as an observer would
# (tests/web/drive.mjs): every case of the ports' table that has a text file,
# a file chosen while another converts, two chosen together, failures of
# names that do not resolve, and the zip of everything converted. Every
# download must equal the native converter's output of the same case, byte
# for byte; a failure must show the console program's message and offer no
# download. Also times the example in the page against the native converter
# on one core.
#   scripts/web-check.sh [NATIVE_BUILD_DIR]   (default: build, as test.sh leaves it)
# The page goes to build-web/page/, the work to build-web/check/ (the
# screenshot after the example: build-web/check/page.png).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

native=${1:-build}
work=build-web/check
jobs=$(nproc)

need_packages "${BUILD_PACKAGES[@]}" emscripten chromium nodejs python3
# Some builds of Node bring npm with them; Debian's own comes apart.
command -v npm >/dev/null || need_packages npm
# emscripten runs its tools with Node, which finds Debian's modules there.
for folder in /usr/share/nodejs /usr/lib/nodejs; do
  if [ -d "$folder" ]; then export NODE_PATH="$folder${NODE_PATH:+:$NODE_PATH}"; break; fi
done

started=$(date +%s%N)
emcmake cmake -S . -B build-web -DCMAKE_BUILD_TYPE=Release
cmake --build build-web -j"$jobs"
echo "page built in $(( ($(date +%s%N) - started) / 1000000 )) ms"
# The page names the version that the native converter answers with.
grep -qF "$("$native/spectrum2iq" --version)" build-web/page/index.html ||
  { echo "FAILED: the page does not name $("$native/spectrum2iq" --version)" >&2; exit 1; }

# The driver: puppeteer-core from npm, as package-lock.json fixes it, in the
# build folder.
mkdir -p build-web/driver
cp tests/web/package.json tests/web/package-lock.json tests/web/drive.mjs build-web/driver/
(cd build-web/driver && npm ci --no-audit --no-fund --loglevel=error)

rm -rf "$work"
mkdir -p "$work/cases" "$work/expected"
. scripts/conversion-cases.sh
add_table_cases
# The page's own: names that resolve to another base name (too short for
# one, or longer than one and ".txt": the command line's hint), and a text
# four times the example's pairs, long enough to choose another file while
# it converts.
add_case short-name short tests/cross/fields.txt short.txt
add_case longer-name 20150816-copy tests/cross/fields.txt 20150816-copy.txt
{ cat "$work/example.txt"; for _ in 1 2 3; do tail -n +2 "$work/example.txt"; done; } >"$work/big.txt"
add_case big 20150816 "$work/big.txt"
native_binary=$(realpath "$native/spectrum2iq")
run_cases "$(realpath "$work")/expected" -- "$native_binary"

# The plan: a case the page can take has its text file named by its
# arguments (the page takes the command text from the file's name); the
# others (no text file, no arguments) fail natively for a missing file,
# which the page's own name cases show. Earlier outputs do not exist in the
# page; its outputs must still be those of the run that replaced them.
python3 - "$work" <<'EOF'
import json, os, sys
work = os.path.abspath(sys.argv[1])
cases, left = [], []
for name in sorted(os.listdir(os.path.join(work, "cases"))):
    folder = os.path.join(work, "cases", name)
    with open(os.path.join(folder, "args"), encoding="utf-8") as f:
        args = f.read().rstrip("\n")
    text = os.path.join(folder, args + ".txt")
    if args and os.path.isfile(text):
        cases.append({"name": name, "file": text, "expected": os.path.join(work, "expected", name)})
    else:
        left.append(name)
plan = {"cases": cases, "example": "example", "big": "big", "smallBesideBig": "fields",
        "chosenTogether": ["overflow", "non-ascii-name"], "screenshot": os.path.join(work, "page.png")}
with open(os.path.join(work, "plan.json"), "w", encoding="utf-8") as f:
    json.dump(plan, f, ensure_ascii=False)
print(f"{len(cases)} cases for the page; without a text file of their own: {', '.join(left)}")
EOF

started=$(date +%s%N)
status=0
node build-web/driver/drive.mjs build-web/page "$work/plan.json" "$work" || status=$?
echo "browser session in $(( ($(date +%s%N) - started) / 1000000 )) ms"

# The zip, read by Python's zipfile: every entry's CRC, and each folder's
# files equal to the native run's.
python3 - "$work/zip-plan.json" <<'EOF' || status=1
import json, os, sys, zipfile
plan = json.load(open(sys.argv[1], encoding="utf-8"))
problems = []
with zipfile.ZipFile(plan["zip"]) as z:
    bad = z.testzip()
    if bad is not None:
        problems.append(f"CRC of {bad} does not match")
    names = z.namelist()
    expected_names = []
    taken = {}
    folders = set()
    for observation in plan["observations"]:
        base = next(f for f in observation["files"] if f.endswith(".wav"))[:-4]
        taken[base] = taken.get(base, 0) + 1
        folder = base if taken[base] == 1 else f"{base} ({taken[base]})"
        folders.add(folder)
        for file in observation["files"]:
            entry = f"{folder}/{file}"
            expected_names.append(entry)
            if entry not in names:
                problems.append(f"{entry} missing")
                continue
            with open(os.path.join(observation["expected"], file), "rb") as f:
                if z.read(entry) != f.read():
                    problems.append(f"{entry} differs from the native run")
    if sorted(names) != sorted(expected_names):
        problems.append(f"entries beyond the observations: {sorted(set(names) - set(expected_names))}")
for p in problems:
    print("FAILED: zip: " + p)
print(f"zip: {len(names)} entries in {len(folders)} folders" + (", as the native runs" if not problems else ""))
sys.exit(1 if problems else 0)
EOF

# The example natively on one core, for the page's time beside it: the
# median of five runs.
mkdir -p "$work/native-example" && cp "$work/example.txt" "$work/native-example/20150816.txt"
native_ms=$(cd "$work/native-example" && for _ in 1 2 3 4 5; do
  begun=$(date +%s%N); taskset -c 0 "$native_binary" 20150816 >/dev/null; echo $(( ($(date +%s%N) - begun) / 1000 ))
done | sort -n | sed -n 3p)
page_ms=$(cat "$work/example-ms" 2>/dev/null || echo "?")
times="the example in $page_ms ms in the page, $((native_ms / 1000)).$(( (native_ms % 1000) / 100 )) ms natively on one core"
if [ "$status" -eq 0 ]; then
  echo "summary: the page gives the native bytes; $times"
else
  echo "summary: the page differs from the native run (see above); $times"
fi
exit "$status"
