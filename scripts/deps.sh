#!/usr/bin/env bash
# deps.sh [--test] [--package]: makes sure that what the build needs is there (with --test also
# what the tests need, with --package what `make deb` and its check need). The one list of the
# Debian packages is here; .ci/run uses it too.
#
# With dpkg: installs the missing packages with apt-get when run as root (or through sudo when
# that works without a password); otherwise names them and fails. Without dpkg: checks the
# commands and libraries themselves, goes on when they are there, and names what is missing.
set -eu

# Package, and what it gives: a command, or pkg-config:MODULE, or header:PATH (checked without
# dpkg). An empty check means "no check without dpkg".
build_packages=(
  "cmake command:cmake"
  "ninja-build command:ninja"
  "g++ c++20"
  "make command:make"
  "pkg-config command:pkg-config"
  "libncurses-dev pkg-config:ncursesw"
)
test_packages=(
  "libgtest-dev header:/usr/include/gtest/gtest.h"
  "tmux command:tmux"
  "strace command:strace"
  "faketime command:faketime"
  "chromium command:chromium"       # ksview's page rendered headless; skipped with a message without it
  "libpng-dev pkg-config:libpng"    # the test reads the page's screenshot
  "groff-base command:groff"
  "man-db command:man"
  "clang "                     # the fuzz targets; skipped with a message without it
  "libclang-rt-14-dev "
)
package_packages=(
  "dpkg-dev command:dpkg-shlibdeps"
  "lintian command:lintian"
)

wanted=("${build_packages[@]}")
for option in "$@"; do
  case "$option" in
  --test) wanted+=("${test_packages[@]}") ;;
  --package) wanted+=("${package_packages[@]}") ;;
  *) echo "deps: unknown option $option (try --test or --package)" >&2; exit 64 ;;
  esac
done

# True when a C++ compiler builds C++20 here.
has_cxx20() {
  local compiler=${CXX:-c++}
  command -v "$compiler" >/dev/null 2>&1 || compiler=g++
  command -v "$compiler" >/dev/null 2>&1 || return 1
  echo 'int main() { constexpr auto x = [] { return 1; }(); return x - 1; }' |
    "$compiler" -std=c++20 -x c++ -o /dev/null - >/dev/null 2>&1
}

# True when what check names is there: a command, a pkg-config module, a header, C++20.
present() {
  case "$1" in
  command:*) command -v "${1#command:}" >/dev/null 2>&1 ;;
  pkg-config:*) pkg-config --exists "${1#pkg-config:}" 2>/dev/null ;;
  header:*) [ -e "${1#header:}" ] ;;
  c++20) has_cxx20 ;;
  "") return 0 ;;
  esac
}

# What check names, for a person.
described() {
  case "$1" in
  command:*) echo "${1#command:}" ;;
  pkg-config:*) echo "${1#pkg-config:} (pkg-config)" ;;
  header:*) echo "${1#header:}" ;;
  c++20) echo "a C++20 compiler (c++ or g++)" ;;
  esac
}

if ! command -v dpkg-query >/dev/null 2>&1; then
  missing=""
  for entry in "${wanted[@]}"; do
    read -r package check <<<"$entry"
    present "${check:-}" || missing="$missing, $(described "$check")"
  done
  [ -z "$missing" ] && exit 0
  echo "deps: not found: ${missing#, }" >&2
  echo "deps: install them with the system's package manager (on Debian the packages of scripts/deps.sh)" >&2
  exit 1
fi

missing=""
for entry in "${wanted[@]}"; do
  read -r package _ <<<"$entry"
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing="$missing $package"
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
