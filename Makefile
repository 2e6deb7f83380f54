# The two everyday commands: `make run` and `make test`. Each first makes sure the Debian
# packages the build needs are there (scripts/install-deps returns at once when they are).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all deps build run test dist package bench clean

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

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# A Debian package of the distribution (build/qz_*.deb).
package: dist
	cd $(BUILD) && cpack -G DEB

# The benchmarks run in an optimised tree of their own, build-bench/, and write bench/results.md.
bench:
	@bash scripts/install-deps bench
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-bench --target bench -j $(JOBS)

clean:
	rm -rf $(BUILD)
