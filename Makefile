# Stuntline: every target does its own set-up on a fresh Debian machine.
#   make play   installs what is missing, builds (release), plays a session with the autopilot and
#               prints the path of the contact sheet of its pictures (build/release/shots)
#   make test   installs what is missing, builds the tests with ASan/UBSan and runs them (ctest)
#   make build  builds the release program only
#   make bench  builds and runs the benchmarks, and prints their table
# The build shows one progress line and every warning and error (scripts/build.sh).
SHELL := /bin/bash
JOBS ?= $(shell nproc)
RELEASE_DIR := build/release
TEST_DIR := build/asan
ARGS ?=
MAKEFLAGS += --no-print-directory
CONFIGURE := cmake --log-level=WARNING
SHOTS_DIR := $(RELEASE_DIR)/shots

.PHONY: play test build bench setup setup-tests clean

setup:
	@bash scripts/setup.sh

setup-tests:
	@bash scripts/setup.sh --tests

$(RELEASE_DIR)/CMakeCache.txt:
	@$(CONFIGURE) -S . -B $(RELEASE_DIR) -DCMAKE_BUILD_TYPE=Release -DSTUNTLINE_TESTS=OFF > $(RELEASE_DIR).configure.log 2>&1 \
		|| { cat $(RELEASE_DIR).configure.log; exit 1; }

build: setup $(RELEASE_DIR)/CMakeCache.txt
	@bash scripts/build.sh $(RELEASE_DIR) $(JOBS) stuntline

play: build
	@rm -f $(SHOTS_DIR)/*.png
	@./$(RELEASE_DIR)/app/stuntline --shots $(SHOTS_DIR) $(ARGS)

test: setup-tests
	@mkdir -p build
	@$(CONFIGURE) -S . -B $(TEST_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSTUNTLINE_SANITIZE=ON -DSTUNTLINE_WERROR=ON -DSTUNTLINE_BENCH=OFF \
		> $(TEST_DIR).configure.log 2>&1 || { cat $(TEST_DIR).configure.log; exit 1; }
	@bash scripts/build.sh $(TEST_DIR) $(JOBS)
	@cd $(TEST_DIR) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
		ctest --output-on-failure -j $(JOBS) | grep -v -E '^ *(Start|[0-9]+/[0-9]+ Test +#[0-9]+: .* Passed)' ; exit $${PIPESTATUS[0]}

bench: build
	@bash scripts/build.sh $(RELEASE_DIR) $(JOBS) stuntline_bench
	@./$(RELEASE_DIR)/bench/stuntline_bench --benchmark_format=console --benchmark_out=$(RELEASE_DIR)/bench.json \
		--benchmark_out_format=json > $(RELEASE_DIR)/bench.console.txt 2>&1 || { cat $(RELEASE_DIR)/bench.console.txt; exit 1; }
	@python3 scripts/bench_table.py $(RELEASE_DIR)/bench.json

clean:
	rm -rf build
