# The two everyday commands: `make run` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: all build run test dist clean deps bench

all: build

deps:
	bash scripts/install-deps

$(BUILD)/build.ninja: CMakeLists.txt
	cmake -S . -B $(BUILD) -G Ninja

build: $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS)

dist: build
	cmake --build $(BUILD) --target dist -j $(JOBS)

run: dist
	bash scripts/run-qz $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# The benchmarks run in an optimised tree of their own, build-bench/.
bench:
	cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build build-bench --target bench -j $(JOBS)

clean:
	rm -rf $(BUILD)
