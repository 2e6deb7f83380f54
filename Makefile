# The two everyday commands: `make run` and `make test`. Each first makes sure the Debian
# packages the build needs are there (scripts/install-deps returns at once when they are).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test dist package bench fuzz clean

all: build

deps:
	@bash scripts/install-deps

# A tree is configured once, with Ninja unless CMAKE_GENERATOR names another generator; a tree
# configured by hand (`cmake -S . -B build`, any generator) is used as it is. From then on
# `cmake --build` configures the tree again by itself when CMakeLists.txt, layers.txt or the
# files of a folder change.
GENERATOR = $(if $(CMAKE_GENERATOR),,-G Ninja)

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) $(GENERATOR)

build: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

# The distribution needs the programs, the help file, the bitmaps and the samples, not the tests.
dist: deps $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) --target dist -j $(JOBS)

# Builds what the tour needs, lays out the distribution and plays the tour: in a window when
# there is a display, headless (a batch run writing screenshots to $(BUILD)/demo/) otherwise.
run: dist
	bash scripts/run-qz $(BUILD)

# The tests run twice: in the normal tree, then in build-san/, where every library, program and
# test is built with AddressSanitizer and UndefinedBehaviorSanitizer and any report they write
# (leaks included) fails the run. The sanitized tree is built and run even when the normal one
# fails; the last lines say how each went, and `make test` fails when either did.
SAN_BUILD ?= build-san

$(SAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(SAN_BUILD) $(GENERATOR) -DQZ_SANITIZE=ON

test: deps $(BUILD)/CMakeCache.txt $(SAN_BUILD)/CMakeCache.txt
	@normal=passed; sanitized=passed; \
	cmake --build $(BUILD) -j $(JOBS) && (cd $(BUILD) && ctest --output-on-failure -j $(JOBS)) || normal=FAILED; \
	cmake --build $(SAN_BUILD) -j $(JOBS) && (cd $(SAN_BUILD) && ctest --output-on-failure -j $(JOBS)) || sanitized=FAILED; \
	echo "tests in $(BUILD)/: $$normal"; \
	echo "tests in $(SAN_BUILD)/ (sanitized): $$sanitized"; \
	test $$normal = passed && test $$sanitized = passed

# A Debian package of the distribution (build/qz_*.deb).
package: dist
	cd $(BUILD) && cpack -G DEB

# The benchmarks run in an optimised tree of their own, build-bench/, and write bench/results.md:
# QZ against its peers as whole processes, at 1024, 4096 and 8192 pixels square, outputs on
# /dev/shm and on the disk (about 20 minutes). For a look during development: BENCH_QUICK=1 (the
# 1024 x 1024 rows, a minute or two), BENCH_ONLY=batch,format,folder,stack,movie,start-up or a
# row's name, BENCH_SIZES=4096; such runs write build-bench/bench-data/results-partial.md.
BENCH_BUILD ?= build-bench
bench:
	@bash scripts/install-deps bench
	cmake -S . -B $(BENCH_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BENCH_BUILD) --target bench -j $(JOBS)

# The fuzzers run in a tree of their own, build-fuzz/, built with clang: every target for
# FUZZ_SECONDS (60) seconds, FUZZ_JOBS (the cores, at most 8) side by side. The summary lands in
# build-fuzz/summary.md, inputs that found a fault in build-fuzz/findings/.
FUZZ_SECONDS ?= 60
FUZZ_BUILD ?= build-fuzz
fuzz:
	@bash scripts/install-deps fuzz
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DQZ_FUZZ=ON -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(FUZZ_BUILD) --target fuzz_targets -j $(JOBS)
	FUZZ_SECONDS=$(FUZZ_SECONDS) /usr/bin/python3 scripts/fuzz.py $(FUZZ_BUILD)

# Removes the four trees: build/, build-san/, build-bench/ and build-fuzz/.
clean:
	rm -rf $(BUILD) $(SAN_BUILD) $(BENCH_BUILD) $(FUZZ_BUILD)
