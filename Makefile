# The two commands of the quick start: `make run` and `make test`.
BUILD      := build
TEST_BUILD := build/test
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all build run run-maint test test-quick test-build deps test-deps bench install deb clean

all: build

deps:
	@scripts/deps.sh

test-deps:
	@scripts/deps.sh --test

build: deps
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKS_TESTS=OFF >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

# Opens the editor in the sample game directory build/demo (laid out from tests/data/demo when absent).
run: build
	@scripts/demo.sh $(BUILD) ksedit

# Runs one night of ksmaint on the sample game directory and shows the bulletin and the news.
run-maint: build
	@scripts/demo.sh $(BUILD) ksmaint

# Speed and memory figures of ksmaint, of kscmd's sort and of ksdata's export and import (see bench/).
bench: deps
	@bench/maint_bench.sh
	@bench/sort_bench.sh
	@bench/ksdata_bench.sh

# Installs the programs, the manual pages and the scheduling examples under PREFIX.
PREFIX     ?= /usr/local
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

# The Debian package build/kestrel-shoals_VERSION_ARCH.deb: the programs in /usr/bin, the manual
# pages, the scheduling examples and the systemd template units (none enabled by installing it).
deb: build
	@scripts/deps.sh --package
	@cd $(BUILD) && cpack -G DEB

# KS_WERROR=ON (as CI runs it) makes every warning of the test build, the tests' own included, an
# error.
KS_WERROR  ?= OFF
test-build: test-deps
	@cmake -S . -B $(TEST_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DKS_SANITIZE=ON -DKS_TESTS=ON \
	  -DKS_WERROR=$(KS_WERROR) >/dev/null
	@cmake --build $(TEST_BUILD) -j $(JOBS)

# Every test: the quick ones and those labelled slow (fault injection, crashes, fuzzing).
test: test-build
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS)

# The loop at the keyboard: the same build, only the tests labelled quick.
test-quick: test-build
	@cd $(TEST_BUILD) && ctest --output-on-failure -j $(JOBS) -L quick

clean:
	rm -rf $(BUILD)
