#!/usr/bin/env bash
# sort_bench.sh [BUILD_DIR] [LINES] [RUNS]: times kscmd's SORT /r on a sort input shaped like the
# bulletin's "ST1.tmp" (location right-aligned in 6, a name of up to 40 characters, "*", a level,
# CR LF; lines in random order) against `LC_ALL=C sort -r` of the same file, in the same run.
# Prints the median of RUNS runs of each, their ratio (target: at most 0.5) and whether the outputs
# are identical. kscmd is built in BUILD_DIR (default build-bench, without sanitizers).
#
# The reference treats only LF as a line end, so it compares each line with its CR at the end.
# That gives the same order as kscmd's whole-line comparison without the CR as long as no line
# holds a byte below 14 (where CR would sort above it); the generated names hold only letters,
# digits and blanks, and the script checks that before it compares the outputs byte for byte.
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

# The sort input: about 5% negative locations, names of 1 to 40 characters, levels 0 to 120.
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
}' > ST1.tmp

if LC_ALL=C grep -q $'[\x01-\x0C]' ST1.tmp; then
    echo "sort_bench: input holds bytes below 13; the outputs cannot be compared directly" >&2
    exit 1
fi

# Seconds taken by the command "$@" (its output goes where the command sends it).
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

run_kscmd_shell() { "$kscmd" /c sort /r < ST1.tmp > out_kscmd; }
run_kscmd_own() { "$kscmd" /c sort /r '<' st1.tmp '>STz.TMP'; }
run_reference() { LC_ALL=C sort -r < ST1.tmp > out_reference; }
run_reference_one() { LC_ALL=C sort -r --parallel=1 < ST1.tmp > out_reference_one; }

for name in kscmd_shell kscmd_own reference reference_one; do : > "times_$name"; done
for ((i = 0; i < runs; i++)); do
    for name in kscmd_shell kscmd_own reference reference_one; do
        elapsed "run_$name" >> "times_$name"
    done
done

t_shell=$(median < times_kscmd_shell)
t_own=$(median < times_kscmd_own)
t_ref=$(median < times_reference)
t_ref_one=$(median < times_reference_one)

same=yes
cmp -s out_kscmd out_reference || same=NO
cmp -s STz.TMP out_reference || same=NO
cmp -s out_reference_one out_reference || same=NO

echo "sort_bench: $lines lines, $(stat -c %s ST1.tmp) bytes, $runs runs each, nproc $(nproc)"
echo "  kscmd /c sort /r < in > out (shell redirections):   ${t_shell} s"
echo "  kscmd /c sort /r '<' in '>out' (its own, durable):  ${t_own} s"
echo "  LC_ALL=C sort -r (default threads):                 ${t_ref} s"
echo "  LC_ALL=C sort -r --parallel=1:                      ${t_ref_one} s"
echo "  ratio kscmd / sort -r:           $(ratio "$t_shell" "$t_ref") (target <= 0.5)"
echo "  ratio kscmd own redirections:    $(ratio "$t_own" "$t_ref")"
echo "  ratio kscmd / sort -r single:    $(ratio "$t_shell" "$t_ref_one")"
echo "  same lines in the same order:    $same"
[ "$same" = yes ]
