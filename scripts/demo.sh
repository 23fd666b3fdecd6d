#!/usr/bin/env bash
# demo.sh BUILD PROGRAM: runs PROGRAM of BUILD/bin in the sample game directory BUILD/demo, laid out
# from tests/data/demo when it is absent. After ksmaint it shows the bulletin and the news it wrote.
set -eu
build=$1; program=$2
top=$(cd "$(dirname "$0")/.." && pwd)
bin="$top/$build/bin"
demo="$top/$build/demo"
if [ ! -d "$demo" ]; then
  mkdir -p "$demo"
  cp -p "$top"/tests/data/demo/* "$demo"/ 2>/dev/null || true
fi
cd "$demo"
if [ "$program" != ksmaint ]; then
  exec "$bin/$program"
fi

status=0
"$bin/ksmaint" || status=$?
echo "ksmaint ended with status $status in $demo"
for f in KStop5.ans KSMSGTXT.ANS KSYESTER.ANS; do
  [ -e "$f" ] || continue
  echo "--- $f"
  if [ -x "$bin/ksview" ]; then "$bin/ksview" "$f"; else cat "$f"; fi
done
exit "$status"
