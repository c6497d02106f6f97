# Stuntline: every target does its own set-up on a fresh Debian machine.
#   make play   installs what is missing, builds (release), plays a session with the autopilot on a
#               fresh data folder (DATA=DIR keeps one) and prints the path of the contact sheet of
#               its pictures (build/release/shots); the program is build/stuntline
#   make test   installs what is missing, builds the tests (and the benchmarks, so they keep building)
#               with ASan/UBSan and -Werror, and runs the tests (ctest; scripts/test.sh prints failures,
#               the summary and each skipped test's reason)
#   make build  builds the release program only
#   make bench  builds and runs the benchmarks, and prints their table
#   make format applies .clang-format to the C++ sources (installs clang-format if missing)
#   make fuzz   builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and fuzzes each for
#               FUZZ_TIME seconds (default 180); see scripts/fuzz.sh for the other knobs
#   make soak   kills a preference writer SOAK_KILLS times (default 1000) and checks the store
# The build shows one progress line and every warning and error (scripts/build.sh).
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/asan
FUZZ_DIR := build/fuzz
FUZZ_TIME ?= 180
SOAK_KILLS ?= 1000
ARGS ?=
BENCH_ARGS ?=
MAKEFLAGS += --no-print-directory
SHELL := /bin/bash
CONFIGURE := cmake --log-level=WARNING
SHOTS_DIR := $(RELEASE_DIR)/shots

.PHONY: play test build bench format fuzz soak setup setup-tests setup-fuzz clean

setup:
	@bash scripts/setup.sh

setup-tests:
	@bash scripts/setup.sh --tests

setup-fuzz:
	@bash scripts/setup.sh --fuzz

$(RELEASE_DIR)/CMakeCache.txt:
	@mkdir -p build
	@$(CONFIGURE) -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DSTUNTLINE_TESTS=OFF > $(RELEASE_DIR).configure.log 2>&1 \
		|| { cat $(RELEASE_DIR).configure.log; exit 1; }

build: setup $(RELEASE_DIR)/CMakeCache.txt
	@bash scripts/build.sh $(RELEASE_DIR) $(JOBS) stuntline
	@ln -sfn release/app/stuntline build/stuntline

# A fresh data folder each time (named on the transcript's first line) unless DATA=DIR is given.
play: build
	@rm -f $(SHOTS_DIR)/*.png
	@./$(RELEASE_DIR)/app/stuntline --data-dir "$(if $(DATA),$(DATA),$$(mktemp -d -t stuntline-play.XXXXXX))" --shots $(SHOTS_DIR) $(ARGS)

test: setup-tests
	@mkdir -p build
	@$(CONFIGURE) -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTUNTLINE_SANITIZE=ON -DSTUNTLINE_WERROR=ON -DSTUNTLINE_BENCH=ON \
		> $(TEST_DIR).configure.log 2>&1 || { cat $(TEST_DIR).configure.log; exit 1; }
	@bash scripts/build.sh $(TEST_DIR) $(JOBS)
	@bash scripts/test.sh $(TEST_DIR) $(JOBS)

bench: build
	@bash scripts/build.sh $(RELEASE_DIR) $(JOBS) stuntline_bench
	@./$(RELEASE_DIR)/bench/stuntline_bench --benchmark_out=$(RELEASE_DIR)/bench.json --benchmark_out_format=json $(BENCH_ARGS)

fuzz: setup-fuzz
	@mkdir -p build
	@$(CONFIGURE) -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
		-DSTUNTLINE_FUZZ=ON -DSTUNTLINE_TESTS=OFF -DSTUNTLINE_BENCH=OFF \
		> $(FUZZ_DIR).configure.log 2>&1 || { cat $(FUZZ_DIR).configure.log; exit 1; }
	@bash scripts/build.sh $(FUZZ_DIR) $(JOBS) stuntline_fuzz
	@FUZZ_TIME=$(FUZZ_TIME) bash scripts/fuzz.sh $(FUZZ_DIR)

soak: setup $(RELEASE_DIR)/CMakeCache.txt
	@bash scripts/build.sh $(RELEASE_DIR) $(JOBS) stuntline_prefs_soak
	@bash scripts/soak.sh ./$(RELEASE_DIR)/tools/stuntline_prefs_soak $(SOAK_KILLS)

format:
	@bash scripts/setup.sh --format
	git ls-files '*.cpp' '*.h' ':!tests/fixtures/' | xargs -P $(JOBS) -n 20 clang-format -i --style=file

clean:
	rm -rf build
