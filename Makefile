# The two everyday commands: `make run` and `make test`. Each first makes sure the Debian
# packages the build needs are there (scripts/install-deps returns at once when they are).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test dist package bench fuzz clean

all: build

deps:
	@bash scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja

build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

dist: build
	cmake --build $(BUILD) --target dist -j $(JOBS)

# Builds, lays out the distribution and plays the tour: in a window when there is a display,
# headless (a batch run writing screenshots to $(BUILD)/demo/) otherwise.
run: dist
	bash scripts/run-qz $(BUILD)

# The tests run twice: in the normal tree, then in build-san/, where every library, program and
# test is built with AddressSanitizer and UndefinedBehaviorSanitizer and any report they write
# (leaks included) fails the run. The sanitized run's ctest summary comes last.
SAN_BUILD ?= build-san
test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@test -f $(SAN_BUILD)/build.ninja || cmake -S . -B $(SAN_BUILD) -G Ninja -DQZ_SANITIZE=ON
	cmake --build $(SAN_BUILD) -j $(JOBS)
	cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# A Debian package of the distribution (build/qz_*.deb).
package: dist
	cd $(BUILD) && cpack -G DEB

# The benchmarks run in an optimised tree of their own, build-bench/, and write bench/results.md.
bench:
	@bash scripts/install-deps bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-bench --target bench -j $(JOBS)

# The fuzzers run in a tree of their own, build-fuzz/, built with clang: every target for
# FUZZ_SECONDS (60) seconds, FUZZ_JOBS (the cores, at most 8) side by side. The summary lands in
# build-fuzz/summary.md, inputs that found a fault in build-fuzz/findings/.
FUZZ_SECONDS ?= 60
fuzz:
	@bash scripts/install-deps fuzz
	cmake -S . -B build-fuzz -G Ninja -DQZ_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build build-fuzz --target fuzz_targets -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) /usr/bin/python3 scripts/fuzz.py build-fuzz

clean:
	rm -rf $(BUILD)
