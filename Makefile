# Stuntline: every target does its own set-up on a fresh Debian machine.
#   make play   installs what is missing, builds (release) and plays a session with the autopilot
#   make test   installs what is missing, builds the tests with ASan/UBSan and runs them (ctest)
#   make build  builds the release program only
#   make bench  builds and runs the benchmarks
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/asan
ARGS ?=

.PHONY: play test build bench setup setup-tests clean

setup:
	@bash scripts/setup.sh

setup-tests:
	@bash scripts/setup.sh --tests

$(RELEASE_DIR)/CMakeCache.txt:
	cmake -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DSTUNTLINE_TESTS=OFF

build: setup $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target stuntline

play: build
	./$(RELEASE_DIR)/app/stuntline $(ARGS)

test: setup-tests
	cmake -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTUNTLINE_SANITIZE=ON -DSTUNTLINE_WERROR=ON -DSTUNTLINE_BENCH=OFF
	cmake --build $(TEST_DIR) -j $(JOBS)
	cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS)

bench: build
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target stuntline_bench
	./$(RELEASE_DIR)/bench/stuntline_bench

clean:
	rm -rf build
