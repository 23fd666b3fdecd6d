#!/usr/bin/env bash
# maint_bench.sh [BUILD_DIR] [RUNS] [COUNTS]: time and peak memory of ksmaint over generated
# player files of COUNTS records (default 10, 100,000, 1,000,000 and, when the disk has room,
# 10,000,000: 1.36 GB, removed afterwards), each set against a durable copy of the same player file
# that bypasses the page cache (dd bs=1M oflag=direct conv=fsync: its time has no slow tail from
# fresh page-cache pages), the three measured in turn, interleaved, in the same run:
#   night  the whole night as it is installed: the kscmd beside ksmaint makes the news copies and
#          the sort; the directory holds what last night left (its work files, yesterday's news
#          and the bulletin)
#   pass   ksmaint's own work: the interpreter is /bin/true, which copies and sorts nothing (the
#          sorted lines of last night are there)
# Prints the medians of RUNS runs (default 9), the ratios to the copy and, for
# 10,000,000, the growth from 1,000,000 (10.00 is linear). Peak memory (maximum resident set size)
# is ksmaint's own, from the pass runs. Targets: night at most 1.2 times the copy and pass at most
# 1.0 at 1,000,000 and 10,000,000 (night at most 1.5 on two cores); at 10,000,000 linear growth
# and the peak memory of 10 records. The figures are taken on all cores and on two:
# `taskset -c 0,1 bench/maint_bench.sh`. The
# programs are built in BUILD_DIR (default build-bench, without sanitizers).
#
# With BEFORE=DIR, the ksmaint in DIR (the bin directory of an earlier build, its kscmd beside it)
# runs in the same rounds, the two builds taking turns to go first, and its medians are printed
# under the others. On a virtual machine whose fresh memory is dear the same build's night may
# take twice as long in one hour as in the next (as the host has taken back more or less of the
# memory given back to it): only figures of one run, side by side, compare.
set -eu
top=$(cd "$(dirname "$0")/.." && pwd)
build=$(realpath -m "${1:-$top/build-bench}")
runs=${2:-9}

cmake -S "$top" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_TESTS=OFF -DKS_SANITIZE=OFF >/dev/null
cmake --build "$build" --target ksmaint kscmd >/dev/null
ksmaint=$build/bin/ksmaint
# BEFORE: the bin directory of an earlier build (its ksmaint and the kscmd beside it), measured in
# the same rounds.
before=${BEFORE:-}
[ -z "$before" ] || [ -x "$before/ksmaint" ] || { echo "maint_bench: no ksmaint in $before" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "maint_bench: /usr/bin/time is missing (Debian package time)" >&2; exit 1; }

work=$(mktemp -d "${TMPDIR:-/tmp}/maint_bench.XXXXXX")
trap 'rm -rf "$work"' EXIT
game=$work/game
last=$work/last_night

# Lays out a fresh game directory holding the player file $1, a day's news and what last night
# left ($last), then syncs, so that no run pays for the writes of the one before.
lay_out() {
  rm -rf "$game" "$work/copy"
  mkdir "$game"
  cp "$1" "$game/KSPLAYER.DAT"
  cp -a "$last/." "$game/"
  printf '\026\001\003news of the day\r\n' >"$game/KSMSGTXT.ANS"
  printf 'news of the day\r\n' >"$game/ksmsgtxt.asc"
  sync
}

# Keeps what a whole night over player file $1 leaves, besides the player file and the news, as
# last night's files for the runs that follow.
make_last_night() {
  rm -rf "$last"
  mkdir "$last"
  lay_out "$1"
  (cd "$game" && env -u COMSPEC "$ksmaint" >/dev/null 2>&1) || { echo "maint_bench: ksmaint failed" >&2; exit 1; }
  for name in KSYESTER.ANS KSYESTER.Asc ST1.tmp STz.TMP KStop5.ans; do cp "$game/$name" "$last/"; done
}

# Seconds that the command "$@" takes, run in $game; a failure stops the bench.
seconds() {
  local start end
  start=$(date +%s.%N)
  (cd "$game" && "$@" >/dev/null 2>"$work/err") || { echo "maint_bench: $* failed:" >&2; cat "$work/err" >&2; exit 1; }
  end=$(date +%s.%N)
  awk -v s="$start" -v e="$end" 'BEGIN { printf "%.4f\n", e - s }'
}

# The median of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# a / b with two decimals.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# Peak resident set size in KiB of a pass over player file $1.
peak_kib() {
  lay_out "$1"
  (cd "$game" && COMSPEC=/bin/true /usr/bin/time -f %M -o "$work/rss" "$ksmaint" >/dev/null 2>&1)
  cat "$work/rss"
}

counts=${3:-10 100000 1000000 10000000}
big=10000000
# The 10,000,000 records need their file, a copy of it in the game directory, the new file and the
# durable copy at the same time, and the sort's files: about 6 GB, with room to spare.
if [[ " $counts " == *" $big "* ]] && [ "$(df -k --output=avail "$work" | tail -1)" -le $((8 * 1024 * 1024)) ]; then
  counts=${counts/$big/}
  echo "maint_bench: too little room in $work for $big records; left out" >&2
fi

echo "maint_bench: $runs runs each, nproc $(nproc), $(uptime)"
printf '%-9s %9s %9s %6s %9s %6s %9s\n' records "copy s" "night s" ratio "pass s" ratio "peak KiB"
for count in $counts; do
  players=$work/players.$count
  python3 "$top/bench/make_players.py" "$count" "$players"
  make_last_night "$players"
  night=(); pass=(); copy=(); before_night=(); before_pass=()
  for i in $(seq "$runs"); do
    # With BEFORE the two builds take turns going first, so that neither always meets the memory
    # the other has just given back.
    builds=now
    [ -n "$before" ] && { [ $((i % 2)) = 0 ] && builds="before now" || builds="now before"; }
    for b in $builds; do
      program=$ksmaint
      [ "$b" = before ] && program=$before/ksmaint
      lay_out "$players"
      n=$(seconds env -u COMSPEC "$program")
      lay_out "$players"
      q=$(seconds env COMSPEC=/bin/true "$program")
      if [ "$b" = now ]; then night+=("$n"); pass+=("$q"); else before_night+=("$n"); before_pass+=("$q"); fi
    done
    lay_out "$players"
    copy+=("$(seconds dd if="$players" of="$work/copy" bs=1M oflag=direct conv=fsync)")
  done
  c=$(median "${copy[@]}"); k=$(median "${night[@]}"); p=$(median "${pass[@]}")
  kib=$(median "$(peak_kib "$players")" "$(peak_kib "$players")" "$(peak_kib "$players")")
  printf '%-9s %9.3f %9.3f %6s %9.3f %6s %9s\n' "$count" "$c" "$k" "$(ratio "$k" "$c")" "$p" "$(ratio "$p" "$c")" "$kib"
  if [ -n "$before" ]; then
    bk=$(median "${before_night[@]}"); bp=$(median "${before_pass[@]}")
    printf '%-9s %9s %9.3f %6s %9.3f %6s   (BEFORE)\n' "" "" "$bk" "$(ratio "$bk" "$c")" "$bp" "$(ratio "$bp" "$c")"
  fi
  [ "$count" = 1000000 ] && { c1=$c; k1=$k; p1=$p; }
  [ "$count" = "$big" ] && [ -n "${c1:-}" ] && growth="growth from 1,000,000 records: copy $(ratio "$c" "$c1"), night $(ratio "$k" "$k1"), pass $(ratio "$p" "$p1")"
  [ "$count" = 10 ] && kib10=$kib
  [ "$count" = "$big" ] && kibbig=$kib
  rm -f "$players"
done
[ -n "${growth:-}" ] && echo "$growth; peak KiB $kibbig against ${kib10:-?} at 10 records"
echo "(medians; copy: dd bs=1M oflag=direct conv=fsync of the player file; targets: night at most 1.20"
echo " (1.50 on two cores) and pass at most 1.00 times the copy at 1,000,000 and 10,000,000 records)"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
