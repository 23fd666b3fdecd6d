#!/usr/bin/env bash
# ksdata_bench.sh [BUILD_DIR] [RUNS]: time and peak memory of ksdata's export and import of
# generated question files (texts of random bytes of every value, so that most fields are quoted
# and most glyphs take two or three UTF-8 bytes).
#
# First, at 10 and 100,000 records: the export writes the CSV to a file; the import reads it back
# into an empty directory (--replace), and appends it to the 100,000 records already there (which
# copies those into the new file first). Targets at 100,000 records: each under a second, and
# peak memory (maximum resident set size) within 10% of the figure at 10 records, that is, not
# growing with the file. Medians of 3 runs.
#
# Then, at 1,000,000 records, side by side and interleaved in each of RUNS rounds (default 9):
# ksdata's import of the CSV into an empty directory, `sqlite3 .import` of the same CSV into a new
# database, ksdata's export to a file, and the floor, a durable copy of the data file (dd bs=1M
# oflag=direct conv=fsync). Targets: the import at most 0.5 times sqlite3's, the export at most 5
# times the floor. Peak memory from /usr/bin/time -v.
#   bench/ksdata_bench.sh [BUILD_DIR] [RUNS]  (default build-bench, configured without sanitizers)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build-bench}")
runs=3
rounds=${2:-9}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_TESTS=OFF -DKS_SANITIZE=OFF >/dev/null
cmake --build "$build" --target ksdata >/dev/null
ksdata=$build/bin/ksdata
[ -x /usr/bin/time ] || { echo "ksdata_bench: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }
command -v sqlite3 >/dev/null || { echo "ksdata_bench: sqlite3 is missing (Debian package sqlite3)" >&2; exit 1; }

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

# Runs "$@" in directory $1 under /usr/bin/time -v after a sync; prints its seconds (wall clock,
# to the nanosecond) and keeps its peak KiB in $work/kib.
timed() {
  local dir=$1 start end
  shift
  sync
  start=$(date +%s.%N)
  (cd "$dir" && /usr/bin/time -v -o "$work/verbose" "$@" >/dev/null 2>"$work/err") ||
    { echo "ksdata_bench: $* failed:" >&2; cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  sed -n 's/.*Maximum resident set size (kbytes): //p' "$work/verbose" >"$work/kib"
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

# The median of the numbers given.
median_of() { printf '%s\n' "$@" | median; }

# a / b with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

count=1000000
python3 "$top/bench/make_questions.py" "$count" "$work/game/KSTRIVIA.DAT"
rm -f "$work/empty/KSTRIVIA.DAT"
(cd "$work/game" && "$ksdata" export questions -o "$work/big.csv" >/dev/null)
import=(); sqlite=(); export=(); floor=(); import_kib=(); sqlite_kib=(); export_kib=()
for _ in $(seq "$rounds"); do
  rm -f "$work/empty/KSTRIVIA.DAT"
  import+=("$(timed "$work/empty" "$ksdata" import questions --replace "$work/big.csv")")
  import_kib+=("$(cat "$work/kib")")
  rm -f "$work/questions.db"
  sqlite+=("$(timed "$work" sqlite3 "$work/questions.db" ".import --csv $work/big.csv questions")")
  sqlite_kib+=("$(cat "$work/kib")")
  rm -f "$work/out.csv"
  export+=("$(timed "$work/game" "$ksdata" export questions -o "$work/out.csv")")
  export_kib+=("$(cat "$work/kib")")
  rm -f "$work/copy"
  floor+=("$(timed "$work" dd if="$work/game/KSTRIVIA.DAT" of="$work/copy" bs=1M oflag=direct conv=fsync)")
done
cmp -s "$work/empty/KSTRIVIA.DAT" "$work/game/KSTRIVIA.DAT" || { echo "ksdata_bench: the import differs" >&2; exit 1; }
cmp -s "$work/out.csv" "$work/big.csv" || { echo "ksdata_bench: the export differs" >&2; exit 1; }
i=$(median_of "${import[@]}"); q=$(median_of "${sqlite[@]}"); e=$(median_of "${export[@]}"); f=$(median_of "${floor[@]}")
echo
echo "ksdata_bench: $count records, CSV $(du -k "$work/big.csv" | cut -f1) KiB, $rounds rounds, nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-16s %9s %9s %9s %10s %s\n' step "median s" "min s" "max s" "peak KiB" ratio
row() { printf '%-16s %9.3f %9.3f %9.3f %10s %s\n' "$1" "$2" "$(printf '%s\n' "${@:5}" | sort -g | head -1)" \
  "$(printf '%s\n' "${@:5}" | sort -g | tail -1)" "$3" "$4"; }
row "ksdata import" "$i" "$(median_of "${import_kib[@]}")" "$(ratio "$i" "$q") of sqlite3" "${import[@]}"
row "sqlite3 .import" "$q" "$(median_of "${sqlite_kib[@]}")" "" "${sqlite[@]}"
row "ksdata export" "$e" "$(median_of "${export_kib[@]}")" "$(ratio "$e" "$f") of floor" "${export[@]}"
row "floor (dd)" "$f" "" "" "${floor[@]}"
echo "(targets: import at most 0.50 of sqlite3 .import, export at most 5.00 of the floor, a durable"
echo " copy of the data file with dd bs=1M oflag=direct conv=fsync; load after: $(cut -d' ' -f1-3 /proc/loadavg))"
