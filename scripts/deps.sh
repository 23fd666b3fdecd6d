#!/usr/bin/env bash
# deps.sh: makes sure the Debian packages the build and the tests need are installed. Installs the
# missing ones with apt-get when run as root (or through sudo when that works without a password);
# otherwise names them and fails.
set -eu
build_packages="cmake ninja-build g++ make libncurses-dev"
test_packages="libgtest-dev tmux faketime strace clang libclang-rt-14-dev fiu-utils libfiu-dev groff-base man-db locales"
want="$build_packages"
[ "${1:-}" = "--test" ] && want="$build_packages $test_packages"

missing=""
for p in $want; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0

echo "deps: installing$missing" >&2
if [ "$(id -u)" = 0 ]; then sudo=""; elif sudo -n true 2>/dev/null; then sudo="sudo -n"; else
  echo "deps: missing packages:$missing (install them with apt-get)" >&2; exit 1
fi
export DEBIAN_FRONTEND=noninteractive
$sudo apt-get update -qq
# shellcheck disable=SC2086
$sudo apt-get install -y -qq --no-install-recommends $missing >/dev/null
