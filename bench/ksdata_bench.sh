#!/usr/bin/env bash
# ksdata_bench.sh: time and peak memory of ksdata's export and import of generated question files
# of 10 and 100,000 records (texts of random bytes of every value, so that most fields are quoted
# and most glyphs take two or three UTF-8 bytes). The export writes the CSV to a file; the import
# reads it back into an empty directory (--replace), and appends it to the 100,000 records
# already there (which copies those into the new file first). Targets at 100,000 records: each
# under a second, and peak memory (maximum resident set size) within 10% of the figure at 10
# records, that is, not growing with the file.
#   bench/ksdata_bench.sh [BUILD_DIR]    (default build-bench, configured without sanitizers)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-bench}
runs=3

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_TESTS=OFF -DKS_SANITIZE=OFF >/dev/null
cmake --build "$build" --target ksdata >/dev/null
ksdata=$build/bin/ksdata
[ -x /usr/bin/time ] || { echo "ksdata_bench: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/ksdata_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
mkdir "$work/game" "$work/empty"

# Runs ksdata "$@" in directory $1 under /usr/bin/time; appends "seconds KiB" to $work/figures.
measure() {
  local dir=$1
  shift
  sync
  (cd "$dir" && /usr/bin/time -f '%e %M' -o "$work/one" "$ksdata" "$@" >/dev/null 2>"$work/err") ||
    { echo "ksdata_bench: ksdata $* failed:" >&2; cat "$work/err" >&2; exit 1; }
  cat "$work/one" >>"$work/figures"
}

# The median of the numbers on standard input.
median() { sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Runs one step $runs times ("$@" as for measure, after a setup command $1) and prints its median
# seconds and peak KiB.
step() {
  local setup=$1
  shift
  : >"$work/figures"
  for _ in $(seq $runs); do
    eval "$setup"
    measure "$@"
  done
  printf '%10.3f %12s' "$(cut -d' ' -f1 "$work/figures" | median)" "$(cut -d' ' -f2 "$work/figures" | median)"
}

printf '%-9s %10s %12s %10s %12s %10s %12s\n' records "export s" "export KiB" "import s" "import KiB" \
  "append s" "append KiB"
for count in 10 100000; do
  python3 "$top/bench/make_questions.py" "$count" "$work/game/KSTRIVIA.DAT"
  cp "$work/game/KSTRIVIA.DAT" "$work/original"
  printf '%-9s ' "$count"
  step ":" "$work/game" export questions -o "$work/q.csv"
  step "rm -f '$work/empty/KSTRIVIA.DAT'" "$work/empty" import questions --replace "$work/q.csv"
  step "cp '$work/original' '$work/game/KSTRIVIA.DAT'" "$work/game" import questions "$work/q.csv"
  printf '\n'
done
echo "(medians of $runs runs; CSV of 100,000 records: $(du -k "$work/q.csv" | cut -f1) KiB; targets at 100,000"
echo " records: each step under 1 s, peak RSS within 10% of the figure at 10 records)"
