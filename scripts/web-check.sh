#!/usr/bin/env bash
# The web page in real browsers: builds it with emscripten, serves it from
# 127.0.0.1 and drives headless Chromium and Firefox ESR through it as a
# person would (tests/web/drive.mjs): every case of the ports' table that the
# console program converts, with and without --sigmf; names the page
# proposes a base name for; a text that vanishes before it converts;
# warnings; files chosen together, one removed; the keyboard; a phone's
# width; axe-core's accessibility rules; each engine's zip. Every download
# must equal the native converter's output of the same case, byte for byte.
# Also times the example and a 200 MB text in Chromium against the native
# converter on one core.
#   scripts/web-check.sh [NATIVE_BUILD_DIR]   (default: build, as test.sh leaves it)
#   S2I_WEB_ENGINES="chromium"                (default: "chromium firefox")
# The page goes to build-web/page/, the work to build-web/check/ (the
# screenshots: build-web/check/page.png and page-phone.png).
set -euo pipefail
cd "$(dirname "$0")/.."
. scripts/need-packages.sh

native=${1:-build}
work=build-web/check
jobs=$(nproc)

need_packages "${BUILD_PACKAGES[@]}" emscripten chromium firefox-esr nodejs python3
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
mkdir -p "$work/cases" "$work/expected" "$work/names"
. scripts/conversion-cases.sh
add_table_cases
add_sigmf_cases
add_sdr_cases
# The page's own: a text four times the example's pairs, long enough to
# choose another file while it converts; a base name typed in; and a text
# of about 200 MB for the time.
{ cat "$work/example.txt"; for _ in 1 2 3; do tail -n +2 "$work/example.txt"; done; } >"$work/big.txt"
add_case big 20150816 "$work/big.txt"
add_case typed Obs-0001 tests/cross/fields.txt Obs-0001.txt
{ cat "$work/example.txt"; for _ in $(seq 25); do tail -n +2 "$work/example.txt"; done; } >"$work/large.txt"
add_case large 20150816 "$work/large.txt"
native_binary=$(realpath "$native/spectrum2iq")
run_cases "$(realpath "$work")/expected" -- "$native_binary"

# The plan: every case the console program converts, its text chosen under
# the name it read and converted with the same options; names the page
# must propose a base name for (the text of the fields case under other
# names); a text that vanishes before it converts.
python3 - "$work" "${S2I_WEB_ENGINES:-chromium firefox}" "$native_binary" <<'EOF'
import json, os, shutil, sys
work = os.path.abspath(sys.argv[1])
fields = os.path.join(work, "cases", "fields", "20150816.txt")
cases, left = [], []
for name in sorted(os.listdir(os.path.join(work, "cases"))):
    expected = os.path.join(work, "expected", name)
    with open(os.path.join(expected, "status")) as f:
        status = f.read().strip()
    wavs = sorted(f for f in os.listdir(expected) if f.endswith(".wav") and not f.endswith("_IQ.wav"))
    with open(os.path.join(expected, "args"), encoding="utf-8") as f:
        words = f.read().split()
    options = []
    while words and words[0].startswith("--"):
        word = words.pop(0)
        if word == "--":
            break
        options.append(word)
        if word == "--frequency" and words:  # the one option that takes the next word as its value
            options.append(words.pop(0))
    base = wavs[0][:-4] if wavs else None
    text = os.path.join(work, "cases", name, f"{base}.txt")
    if status != "0" or base is None or not os.path.isfile(text) or name in ("large", "typed"):
        left.append(name)
        continue
    cases.append({"name": name, "file": text, "base": base, "options": options, "expected": expected,
                  "note": False})
def named(name, file_name, base, typed=None):
    path = os.path.join(work, "names", name, file_name)
    os.makedirs(os.path.dirname(path), exist_ok=True)
    shutil.copy(fields, path)
    expected = os.path.join(work, "expected", "typed" if typed else "fields")
    return {"name": name, "file": path, "base": base, "options": [], "expected": expected,
            "note": typed is None, "typed": typed}
names = [named("too-short", "ab.txt", "20150816"), named("browser-copy", "20150816 (1).txt", "20150816"),
         named("upper-case", "20150816.TXT", "20150816"), named("longer", "20150816-copy.txt", "20150816"),
         named("typed", "20150816.txt", "20150816", typed="Obs-0001")]
# Beyond what the page reads ahead, so that the run reads the rest itself.
vanishing = {"file": os.path.join(work, "names", "vanishing", "20150816 (2).txt"),
             "source": os.path.join(work, "cases", "big", "20150816.txt")}
large = {"file": os.path.join(work, "cases", "large", "20150816.txt"), "base": "20150816",
         "expected": os.path.join(work, "expected", "large")}
plan = {"engines": sys.argv[2].split(), "native": sys.argv[3], "cases": cases, "names": names, "vanishing": vanishing, "large": large,
        "example": "example", "big": "big", "smallBesideBig": "fields", "empty": "empty",
        "chosenTogether": ["overflow", "non-ascii-name"],
        "screenshots": {"desktop": os.path.join(work, "page.png"), "phone": os.path.join(work, "page-phone.png")}}
with open(os.path.join(work, "plan.json"), "w", encoding="utf-8") as f:
    json.dump(plan, f, ensure_ascii=False)
print(f"{len(cases)} cases for the page; left out (no text the console program converts): {', '.join(left)}")
EOF

started=$(date +%s%N)
status=0
node build-web/driver/drive.mjs build-web/page "$work/plan.json" "$work" || status=$?
echo "browser session in $(( ($(date +%s%N) - started) / 1000000 )) ms"

# Each engine's zip, read by Python's zipfile: every entry's CRC, and each
# folder's files equal to the native run's.
python3 - "$work/zip-plan.json" <<'EOF' || status=1
import json, os, sys, zipfile
problems = []
for plan in json.load(open(sys.argv[1], encoding="utf-8")):
    with zipfile.ZipFile(plan["zip"]) as z:
        bad = z.testzip()
        if bad is not None:
            problems.append(f"CRC of {bad} does not match")
        names = z.namelist()
        expected_names = []
        taken = {}
        for observation in plan["observations"]:
            base = observation["folder"]
            taken[base] = taken.get(base, 0) + 1
            folder = base if taken[base] == 1 else f"{base} ({taken[base]})"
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
    print(f"zip from {os.path.basename(os.path.dirname(plan['zip']))}: {len(names)} entries in "
          f"{len(plan['observations'])} folders" + (", as the native runs" if not problems else ""))
for p in problems:
    print("FAILED: zip: " + p)
sys.exit(1 if problems else 0)
EOF

# The times the driver took, the page's beside the native converter's.
times=$(python3 - "$work/times.json" "$(stat -c %s "$work/large.txt")" <<'EOF'
import json, sys
times, size = json.load(open(sys.argv[1])), int(sys.argv[2])
parts = []
for key, what in (("example", "the example"), ("large", f"a {size / 1e6:.0f} MB text")):
    if key in times:
        page, native = times[key]["pageMedian"], times[key]["nativeMedian"]
        parts.append(f"{what} in {page:.1f} ms in Chromium, {native:.1f} ms natively on one core ({page / native:.1f}x)")
print("; ".join(parts))
EOF
)
if [ "$status" -eq 0 ]; then
  echo "summary: the page gives the native bytes; $times"
else
  echo "summary: the page differs from the native run (see above); $times"
fi
exit "$status"
