#!/usr/bin/env bash
# demo.sh BUILD PROGRAM: runs PROGRAM of BUILD/bin in the sample game directory BUILD/demo, laid out
# from tests/data/demo when it is absent.
set -eu
build=$1; program=$2
top=$(cd "$(dirname "$0")/.." && pwd)
demo="$top/$build/demo"
if [ ! -d "$demo" ]; then
  mkdir -p "$demo"
  cp -p "$top"/tests/data/demo/* "$demo"/ 2>/dev/null || true
fi
cd "$demo"
exec "$top/$build/bin/$program"
