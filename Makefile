# Front door of the project: `make run` and `make test` do everything, from
# the set-up of the Debian packages they need to the last step.
BUILD       ?= build
ASAN_BUILD  ?= build-asan
TSAN_BUILD  ?= build-tsan
CLANG_BUILD ?= build-clang
FUZZ_BUILD  ?= build-fuzz
FUZZ_SECONDS ?= 60
PREFIX      ?= /usr/local
JOBS        ?= $(shell nproc 2>/dev/null || echo 2)
DATA        ?= sample-data
PROGRAMS    := BLVMENU BLVCHANG BLVANALY
SETUP       := bash tools/setup-packages.sh
# The project's own checks treat warnings as errors; a plain build does not.
CHECKS      := -DBUILD_TESTING=ON -DBLV_WERROR=ON

.PHONY: all build build-asan build-tsan run data test test-unit test-long test-clang fuzz install deb \
        bench clean

all: build

# A build folder is configured once with the default options; the test rules
# turn the checks on in it (a plain build then keeps them).
CONFIGURE = [ -f $(BUILD)/CMakeCache.txt ] || cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build:
	@$(SETUP) build
	@$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS)

build-asan:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBLV_SANITIZE=ON $(CHECKS)
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The layers whose code runs threads (the writing of a replacement, the
# stream device, belvaro's slices of a market) or drives them (the weekly
# run): only their unit tests are built and run under ThreadSanitizer, which
# keeps its build short.
TSAN_LAYERS := core data term analysis cli
SPACE       := $(subst x, ,x)
# ThreadSanitizer of GCC 12 cannot map its shadow memory under the address
# randomisation of newer kernels (vm.mmap_rnd_bits 32); its builds (which run
# the tests to list them) and tests run without it where the system allows.
NO_ASLR := $(shell setarch $$(uname -m) -R true 2>/dev/null && echo setarch $$(uname -m) -R)

build-tsan:
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBLV_SANITIZE_THREAD=ON $(CHECKS) \
	  -DBLV_TEST_LAYERS="$(subst $(SPACE),;,$(TSAN_LAYERS))"
	$(NO_ASLR) cmake --build $(TSAN_BUILD) -j $(JOBS) --target $(TSAN_LAYERS:%=%_tests)

# The data folder: links to the three programs beside MARKET.DAT, since the
# programs find each other in the current directory. Only the programs and
# the sample writer are built. An existing MARKET.DAT is never overwritten.
data:
	@$(SETUP) build
	@$(CONFIGURE)
	cmake --build $(BUILD) -j $(JOBS) --target programs
	@mkdir -p $(DATA)
	@for p in $(PROGRAMS); do \
	  if [ -x $(BUILD)/bin/$$p ]; then ln -sfn "$(abspath $(BUILD))/bin/$$p" $(DATA)/$$p; fi; \
	done
	@if [ ! -e $(DATA)/MARKET.DAT ] && [ -x $(BUILD)/bin/blvsample ]; then \
	  $(BUILD)/bin/blvsample $(DATA)/MARKET.DAT && echo "sample MARKET.DAT written to $(DATA)/"; \
	fi

run: data
	cd $(DATA) && exec ./BLVMENU

# Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer first, those
# of the layers with threads under ThreadSanitizer next, then every test (unit
# and end-to-end) on the normal build, whose summary ends the run.
test:
	@$(SETUP) test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CHECKS)
	cmake --build $(BUILD) -j $(JOBS)
	$(MAKE) --no-print-directory build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) -L unit -j $(JOBS) --output-on-failure
	$(MAKE) --no-print-directory build-tsan
	TSAN_OPTIONS=halt_on_error=1 $(NO_ASLR) \
	  ctest --test-dir $(TSAN_BUILD) -L unit -j $(JOBS) --output-on-failure
	ctest --test-dir $(BUILD) -j $(JOBS) -LE long --output-on-failure

# The long tests (every single's number text): minutes, on request only.
test-long: build
	ctest --test-dir $(BUILD) -L long --output-on-failure

test-unit:
	@$(SETUP) test
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CHECKS)
	cmake --build $(BUILD) -j $(JOBS)
	ctest --test-dir $(BUILD) -L unit -j $(JOBS) --output-on-failure

# The same sources built by Clang, Release, and its unit tests; this build
# takes the portable code in place of the SSE2 code (BLV_NO_SSE2), so that
# what machines without SSE2 run is built and tested too.
test-clang:
	@$(SETUP) test
	cmake -S . -B $(CLANG_BUILD) -DCMAKE_BUILD_TYPE=Release -DCMAKE_CXX_COMPILER=clang++ -DBLV_NO_SSE2=ON $(CHECKS)
	cmake --build $(CLANG_BUILD) -j $(JOBS)
	ctest --test-dir $(CLANG_BUILD) -L unit -j $(JOBS) --output-on-failure

# The fuzz targets of tests/fuzz, built by Clang with libFuzzer and the
# sanitizers in a build folder of their own, each run for FUZZ_SECONDS on all
# cores; prints executions, coverage and findings per target. Not part of
# `make test`, which replays every target's corpus once as unit tests.
fuzz:
	@$(SETUP) test
	cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++ \
	  -DBLV_FUZZ=ON -DBLV_WERROR=ON
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz
	bash tests/fuzz/run.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(JOBS)

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# build/belvaro_VERSION_ARCH.deb: the layout of `make install` under /usr.
deb: build
	@$(SETUP) deb
	cd $(BUILD) && cpack -G DEB

bench: build
	bash bench/weekly_run.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(TSAN_BUILD) $(CLANG_BUILD) $(FUZZ_BUILD)
