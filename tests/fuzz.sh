#!/bin/sh
# fuzz.sh: the libFuzzer targets of fuzz/ in the test suite. They need clang, so they get a build
# of their own inside the test build.
#   fuzz.sh build SOURCE_DIR FUZZ_BUILD_DIR             configures and builds them with clang
#   fuzz.sh run FUZZ_BUILD_DIR TARGET SEEDS RUNS        runs one from its seeds on RUNS inputs
# Exits 77, which the test suite counts as skipped, when clang or its fuzzer runtime is missing.
set -eu
targets="record_file_fuzz text_file_fuzz line_entry_fuzz editors_fuzz terminal_keys_fuzz"

case "$1" in
build)
  src=$2
  out=$3
  if ! command -v clang >/dev/null 2>&1 || ! command -v clang++ >/dev/null 2>&1; then
    echo "fuzz: clang not found, the fuzz targets are skipped (install clang and libclang-rt-14-dev)"
    exit 77
  fi
  probe=$(mktemp -d)
  printf 'extern "C" int LLVMFuzzerTestOneInput(const unsigned char*, unsigned long) { return 0; }\n' \
    >"$probe/probe.cpp"
  if ! clang++ -fsanitize=fuzzer,address,undefined "$probe/probe.cpp" -o "$probe/probe" 2>/dev/null; then
    rm -rf "$probe"
    echo "fuzz: clang cannot link libFuzzer here, the fuzz targets are skipped (install libclang-rt-14-dev)"
    exit 77
  fi
  rm -rf "$probe"
  cmake -S "$src" -B "$out" -G Ninja -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_TESTS=OFF -DKS_SANITIZE=OFF -DKS_FUZZ=ON >/dev/null
  # shellcheck disable=SC2086
  cmake --build "$out" --target $targets
  ;;
run)
  out=$2
  target=$3
  seeds=$4
  runs=$5
  program="$out/bin/${target}_fuzz"
  if [ ! -x "$program" ]; then
    echo "fuzz: $program was not built (see the test Fuzz.build), skipped"
    exit 77
  fi
  # New inputs go to a corpus of this run; the committed seeds stay as they are. The run is bounded
  # by a count of inputs, not by the clock, so that a loaded machine makes it slower, not shorter.
  work="$out/runs/$target"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/tmp"
  TMPDIR="$work/tmp" "$program" -runs="$runs" -timeout=30 \
    -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds"
  ;;
*)
  echo "usage: fuzz.sh build SOURCE_DIR FUZZ_BUILD_DIR | run FUZZ_BUILD_DIR TARGET SEEDS RUNS" >&2
  exit 2
  ;;
esac
