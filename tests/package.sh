#!/bin/sh
# package.sh SOURCE_DIR BUILD_DIR: the Debian package for tests/package_test.cpp, made as `make
# deb` makes it (the release configuration with the hardening flags, then CPack's DEB generator)
# in a build of its own inside the test build. Exits 77, which the test suite counts as skipped,
# where the tools that make a package are missing.
set -eu
src=$1
out=$2
for tool in dpkg-deb dpkg-shlibdeps cpack; do
  if ! command -v "$tool" >/dev/null 2>&1; then
    echo "package: $tool not found, the package tests are skipped (install dpkg-dev)"
    exit 77
  fi
done
cmake -S "$src" -B "$out" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_TESTS=OFF >/dev/null
cmake --build "$out" --parallel 2
rm -f "$out"/kestrel-shoals_*.deb
(cd "$out" && cpack -G DEB >/dev/null)
ls "$out"/kestrel-shoals_*.deb
