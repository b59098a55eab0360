#!/usr/bin/env bash
# Converts three observations in three folders with the GNU parallel
# commands the README gives, on this machine and through an ssh login file
# that names only this machine (":"), and checks that every folder then
# holds exactly what a run of its own gives.
# Usage: scripts/parallel-check.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
readme="$(cd "$(dirname "$0")/.." && pwd)/README.md"

# The commands exactly as the README shows them.
one_machine="parallel 'cd {//} && spectrum2iq {/.} > console.out' ::: obs/*/????????.txt"
machines="parallel --sshloginfile nodes.txt --workdir . 'cd {//} && spectrum2iq {/.} > console.out' ::: obs/*/????????.txt"
for command in "$one_machine" "$machines"; do
  grep -qxF "    $command" "$readme" || { echo "FAILED: the README does not show: $command" >&2; exit 1; }
done
export PATH="$build:$PATH"  # the converter as the README's commands call it

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"

# Three different observations: the example, its bins in reverse order
# under another date, and a short one.
mkdir -p obs/a obs/b "obs/c d" solo/a solo/b "solo/c d"
"$build/make_example" obs/a/20150816.txt
{ printf '20150817 101500 0 0\r\n'; tail -n +2 obs/a/20150816.txt | tac; } >obs/b/20150817.txt
{ printf '20150818 235959 0 0\r\n'; sed -n '2,5000p' obs/a/20150816.txt; } >"obs/c d/20150818.txt"
for dir in a b "c d"; do
  cp obs/"$dir"/*.txt solo/"$dir"/
  (cd solo/"$dir" && spectrum2iq "$(basename ./*.txt .txt)" >console.out)
done

fail() { echo "FAILED: $*" >&2; exit 1; }
same_as_solo() {
  local dir name
  for dir in a b "c d"; do
    [ "$(ls obs/"$dir")" = "$(ls solo/"$dir")" ] || fail "$1: obs/$dir holds $(ls obs/"$dir" | tr '\n' ' ')"
    for name in $(ls solo/"$dir"); do
      cmp solo/"$dir"/"$name" obs/"$dir"/"$name" || fail "$1: obs/$dir/$name differs from a run of its own"
    done
  done
  echo "$1: three folders as their own runs leave them"
}

# As in the README: one machine.
eval "$one_machine"
same_as_solo "one machine"

# As in the README: across machines; the folders now hold out.txt as well,
# which the pattern leaves out.
echo : >nodes.txt
eval "$machines"
same_as_solo "ssh login file"
