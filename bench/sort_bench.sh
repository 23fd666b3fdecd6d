#!/usr/bin/env bash
# sort_bench.sh [BUILD_DIR] [LINES] [RUNS]: times kscmd's SORT /r with its own redirections and
# its output made durable, against `LC_ALL=C sort -r` followed by a sync of its output, side by
# side in the same run; and as ksmaint runs it, into the work file STz.TMP (not made durable), on three sort inputs of LINES lines (default 1,000,000):
#   players    the distinct lines ksmaint writes for the players of make_players.py, in their order
#   shuffled   the same lines in a random order
#   names      random names of 1 to 40 letters, digits and blanks at 110,000 locations
# Prints, for each input, the medians of RUNS runs (default 5), the ratio of the durable kscmd to
# sort -r (target: at most 0.35), the time into STz.TMP, and whether the outputs are identical. The figures of record are taken on two
# cores: `taskset -c 0,1 bench/sort_bench.sh`. kscmd is built in BUILD_DIR (default build-bench,
# without sanitizers).
#
# With BEFORE=PATH, the kscmd at PATH (an earlier build) is timed in the same rounds, as ksmaint
# runs it (into STz.TMP, in a directory of its own), and its time and the ratio of the STz.TMP time
# to it are printed too.
#
# The reference treats only LF as a line end, so it compares each line with its CR at the end.
# That gives the same order as kscmd's whole-line comparison without the CR as long as no line
# holds a byte below 14 (where CR would sort above it); the script checks that before it compares
# the outputs byte for byte.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build-bench}")
lines=${2:-1000000}
runs=${3:-5}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_TESTS=OFF -DKS_SANITIZE=OFF >/dev/null
cmake --build "$build" --target kscmd >/dev/null
kscmd=$build/bin/kscmd

work=$(mktemp -d "${TMPDIR:-/tmp}/sort_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 "$top/bench/make_sort_input.py" "$lines" players shuffled
# About 5% negative locations, names of 1 to 40 characters, levels 0 to 120.
awk -v n="$lines" 'BEGIN {
    srand(19950105);
    letters = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789    ";
    for (i = 0; i < n; i++) {
        location = rand() < 0.05 ? -int(rand() * 10000) : int(rand() * 100000);
        len = 1 + int(rand() * 40);
        name = "";
        for (j = 0; j < len; j++) name = name substr(letters, 1 + int(rand() * 66), 1);
        printf "%6d%s*%d\r\n", location, name, int(rand() * 121);
    }
}' > names

for input in players shuffled names; do
    if LC_ALL=C grep -q $'[\x01-\x0C]' "$input"; then
        echo "sort_bench: $input holds bytes below 13; the outputs cannot be compared directly" >&2
        exit 1
    fi
done

# Seconds taken by the command "$@".
elapsed() {
    local start end
    start=$(date +%s.%N)
    "$@"
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f\n", b - a }'
}

# The median of the numbers on standard input.
median() {
    sort -g | awk '{ v[NR] = $1 } END { m = int((NR + 1) / 2); printf "%.3f", v[m] }'
}

# a / b with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Each sorts the file ST1.tmp.
run_kscmd() { "$kscmd" /c sort /r '<' st1.tmp '>sorted.out'; }
run_kscmd_work() { "$kscmd" /c sort /r '<' st1.tmp '>STz.TMP'; }
# Into a work file too: any other name is made durable, which would add a sync to its time.
run_before() { (cd before && "$BEFORE" /c sort /r '<' st1.tmp '>STz.TMP'); }
run_reference() { LC_ALL=C sort -r < ST1.tmp > out_reference && sync out_reference; }
run_reference_one() { LC_ALL=C sort -r --parallel=1 < ST1.tmp > out_reference_one && sync out_reference_one; }

echo "sort_bench: $lines lines, $runs runs each, nproc $(nproc), load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-9s %9s %9s %13s %6s %13s %6s %9s %5s\n' input bytes "kscmd s" "sort -r s" ratio \
    "--parallel=1" ratio "STz.TMP s" same
all_same=yes
for input in players shuffled names; do
    cp "$input" ST1.tmp
    rm -rf sorted.out STz.TMP out_reference out_reference_one before
    [ -z "${BEFORE:-}" ] || { mkdir before && cp "$input" before/ST1.tmp; }
    names="kscmd kscmd_work reference reference_one${BEFORE:+ before}"
    for name in $names; do : > "times_$name"; done
    for ((i = 0; i < runs; i++)); do
        # The earlier build and this one take turns going first, so that neither always meets
        # the memory the other has just given back.
        order=$names
        [ -n "${BEFORE:-}" ] && [ $((i % 2)) = 1 ] && order="kscmd before kscmd_work reference reference_one"
        for name in $order; do
            elapsed "run_$name" >> "times_$name"
        done
    done
    t_kscmd=$(median < times_kscmd)
    t_ref=$(median < times_reference)
    t_ref_one=$(median < times_reference_one)
    t_work=$(median < times_kscmd_work)
    same=yes
    cmp -s sorted.out out_reference || same=NO
    cmp -s STz.TMP out_reference || same=NO
    cmp -s out_reference_one out_reference || same=NO
    [ "$same" = yes ] || all_same=NO
    printf '%-9s %9s %9s %13s %6s %13s %6s %9s %5s\n' "$input" "$(stat -c %s ST1.tmp)" "$t_kscmd" \
        "$t_ref" "$(ratio "$t_kscmd" "$t_ref")" "$t_ref_one" "$(ratio "$t_kscmd" "$t_ref_one")" "$t_work" "$same"
    if [ -n "${BEFORE:-}" ]; then
        t_before=$(median < times_before)
        cmp -s before/STz.TMP out_reference || all_same=NO
        echo "          before (STz.TMP): $t_before s; STz.TMP now / before: $(ratio "$t_work" "$t_before"); STz.TMP / sort -r: $(ratio "$t_work" "$t_ref")"
    fi
done
echo "(medians; kscmd: /c sort /r '<' st1.tmp '>sorted.out', durable; sort -r: LC_ALL=C, then sync"
echo " of its output; STz.TMP: the sort as ksmaint runs it, into its work file; target: ratio to"
echo " sort -r at most 0.35, the same lines in the same order)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
[ "$all_same" = yes ]
