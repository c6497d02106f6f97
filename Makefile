# Stuntline: every target does its own set-up on a fresh Debian machine.
#   make play   installs what is missing, builds (release) and plays a session with the autopilot
#   make test   installs what is missing, builds the tests with ASan/UBSan and runs them (ctest)
#   make build  builds the release program only
#   make bench  builds and runs the benchmarks
#   make fuzz   builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and fuzzes each for
#               FUZZ_TIME seconds (default 180); see scripts/fuzz.sh for the other knobs
#   make soak   kills a preference writer SOAK_KILLS times (default 1000) and checks the store
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/asan
FUZZ_DIR := build/fuzz
FUZZ_TIME ?= 180
SOAK_KILLS ?= 1000
ARGS ?=

.PHONY: play test build bench fuzz soak setup setup-tests setup-fuzz clean

setup:
	@bash scripts/setup.sh

setup-tests:
	@bash scripts/setup.sh --tests

setup-fuzz:
	@bash scripts/setup.sh --fuzz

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

fuzz: setup-fuzz
	cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DSTUNTLINE_FUZZ=ON -DSTUNTLINE_TESTS=OFF -DSTUNTLINE_BENCH=OFF
	cmake --build $(FUZZ_DIR) -j $(JOBS) --target stuntline_fuzz
	FUZZ_TIME=$(FUZZ_TIME) bash scripts/fuzz.sh $(FUZZ_DIR)

soak: setup $(RELEASE_DIR)/CMakeCache.txt
	cmake --build $(RELEASE_DIR) -j $(JOBS) --target stuntline_prefs_soak
	bash scripts/soak.sh ./$(RELEASE_DIR)/tools/stuntline_prefs_soak $(SOAK_KILLS)

clean:
	rm -rf build
