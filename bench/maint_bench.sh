#!/usr/bin/env bash
# maint_bench.sh: time and peak memory of a whole ksmaint run over generated player files of 10,
# 100,000 and 1,000,000 records. The interpreter is /bin/true, which makes neither the news copies
# nor the sort (the sorted file "STz.TMP" is laid out beforehand), so that the figures are
# ksmaint's own work. Each time is set against a durable copy of the same player
# file (dd bs=1M conv=fsync), measured in the same run; the target is at most 1.6 times. Peak memory
# (maximum resident set size) should be the same within 10% at 10 and 1,000,000 records and below
# 8 MiB.
#   bench/maint_bench.sh [BUILD_DIR]    (default build-bench, configured without sanitizers)
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$top/build-bench}
runs=3

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_TESTS=OFF -DKS_SANITIZE=OFF >/dev/null
cmake --build "$build" --target ksmaint >/dev/null
ksmaint=$build/bin/ksmaint
[ -x /usr/bin/time ] || { echo "maint_bench: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/maint_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
export COMSPEC=/bin/true

# Lays out a fresh game directory $work/game holding the player file $1, a day's news and the
# sorted lines that the stand-in does not make.
lay_out() {
  rm -rf "$work/game" "$work/copy"
  mkdir "$work/game"
  cp "$1" "$work/game/KSPLAYER.DAT"
  printf '\026\001\003news of the day\r\n' >"$work/game/KSMSGTXT.ANS"
  printf 'news of the day\r\n' >"$work/game/ksmsgtxt.asc"
  printf '%6d%s*%d\r\n' 900 Ann 12 800 Bob 11 700 Cy 10 600 Dee 9 500 Eve 8 400 Flo 7 \
    >"$work/game/STz.TMP"
  sync
}

# Seconds that the command "$@" takes, run in $work/game.
seconds() {
  local start end
  start=$(date +%s.%N)
  (cd "$work/game" && "$@" >/dev/null 2>&1)
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { print e - s }'
}

# The median of three numbers.
median() { printf '%s\n' "$@" | sort -g | sed -n 2p; }

# Peak resident set size in KiB of a ksmaint run over player file $1.
peak_kib() {
  lay_out "$1"
  (cd "$work/game" && /usr/bin/time -f %M -o "$work/rss" "$ksmaint" >/dev/null 2>&1)
  cat "$work/rss"
}

printf '%-10s %12s %12s %8s %14s\n' records "ksmaint s" "dd s" ratio "peak RSS KiB"
for count in 10 100000 1000000; do
  players=$work/players.$count
  python3 "$top/bench/make_players.py" "$count" "$players"
  ks=(); dd=()
  for _ in $(seq $runs); do
    lay_out "$players"
    ks+=("$(seconds "$ksmaint")")
    [ -s "$work/game/KStop5.ans" ] || { echo "maint_bench: ksmaint failed" >&2; exit 1; }
    sync
    dd+=("$(seconds dd if="$players" of=../copy bs=1M conv=fsync)")
  done
  k=$(median "${ks[@]}"); d=$(median "${dd[@]}")
  printf '%-10s %12.3f %12.3f %8.2f %14s\n' "$count" "$k" "$d" "$(awk -v k="$k" -v d="$d" 'BEGIN { print k / d }')" \
    "$(median "$(peak_kib "$players")" "$(peak_kib "$players")" "$(peak_kib "$players")")"
done
echo "(medians of $runs runs; targets at 1,000,000 records: ratio at most 1.60; peak RSS within 10% of"
echo " the figure at 10 records and below 8192 KiB)"
