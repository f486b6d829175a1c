# The two everyday commands: `make demo` and `make test`.
BUILD ?= build
PREFIX ?= /usr/local
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

BUILD_PACKAGES = cmake make g++ pkg-config libgtest-dev libtelnet-dev libarchive-dev
TEST_PACKAGES = $(BUILD_PACKAGES) lrzsz socat python3 tmux telnet strace zip p7zip-full
BENCH_PACKAGES = $(TEST_PACKAGES) libbenchmark-dev
BENCH_BUILD ?= build-bench
# clang's libFuzzer and sanitizer runtimes come in their own package.
FUZZ_PACKAGES = $(BUILD_PACKAGES) clang libclang-rt-14-dev
FUZZ_SECONDS ?= 60
STRESS_PACKAGES = $(BUILD_PACKAGES) python3

.PHONY: all build test demo demo-build demo-telnet deb install clean packages test-packages bench fuzz fuzz-smoke stress \
	crash

all: build

packages:
	@scripts/need-packages $(BUILD_PACKAGES)

test-packages:
	@scripts/need-packages $(TEST_PACKAGES)

$(BUILD)/Makefile $(BUILD)/build.ninja: CMakeLists.txt
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

# A build directory is configured once (cmake --build reconfigures it when a
# CMakeLists.txt changes), so `make install BUILD=...` on a built tree changes
# nothing in it: the README test installs that way while the suite runs.
build: packages
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

test: test-packages build
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# Each fuzz target for FUZZ_SECONDS (all at once), in build-fuzz.
fuzz:
	@scripts/need-packages $(FUZZ_PACKAGES)
	@fuzz/run $(FUZZ_SECONDS)

fuzz-smoke:
	@scripts/need-packages $(FUZZ_PACKAGES)
	@fuzz/run 10

# Many doors at once on one board (NODES=50), then a full disk under the board
# (a small tmpfs, where one can be mounted); every shared file checked afterwards.
stress: build
	@scripts/need-packages $(STRESS_PACKAGES)
	@tests/stress/stress.py --build $(BUILD)
	@tests/stress/fulldisk.py --build $(BUILD)

# Doors killed at random moments (KILLS=200); every data file checked afterwards.
crash: build
	@scripts/need-packages $(STRESS_PACKAGES)
	@tests/stress/crash.py --build $(BUILD)

# Only what the demo runs: the three programs and the screens, not the tests.
DEMO_TARGETS = verdax vxsetup verdax-sz verdax_screens
PORT ?= 2323

demo-build: packages
	@[ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS) --target $(DEMO_TARGETS)

demo: demo-build
	@scripts/demo $(BUILD)

demo-telnet: demo-build
	@VERDAX_DEMO_PORT=$(PORT) scripts/demo $(BUILD) telnet

# verdax_<version>_<arch>.deb in $(BUILD), built by debhelper from a clean copy of the tree.
DEB_PACKAGES = debhelper dpkg-dev fakeroot cmake g++ pkg-config libtelnet-dev libarchive-dev

deb:
	@scripts/need-packages $(DEB_PACKAGES)
	@scripts/deb $(BUILD)

install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD)

# Every benchmark of bench/, one line per figure; writes bench/results.md.
bench:
	@scripts/need-packages $(BENCH_PACKAGES)
	@cmake -S . -B $(BENCH_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVERDAX_BENCH=ON >/dev/null
	@cmake --build $(BENCH_BUILD) -j $(JOBS) --target verdax verdax-sz vxsetup door_bench screen_bench verdax-node-files-off
	@bench/run $(BENCH_BUILD)
