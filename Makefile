# Front door of the project: `make run` and `make test` do everything.
BUILD      ?= build
ASAN_BUILD ?= build-asan
PREFIX     ?= /usr/local
JOBS       ?= $(shell nproc 2>/dev/null || echo 2)
DATA       ?= data
PROGRAMS   := BLVMENU BLVCHANG BLVANALY

.PHONY: all build build-asan run data test test-unit test-long install bench clean

all: build

$(BUILD)/CMakeCache.txt:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: $(BUILD)/CMakeCache.txt
	cmake --build $(BUILD) -j $(JOBS)

$(ASAN_BUILD)/CMakeCache.txt:
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBLV_SANITIZE=ON

build-asan: $(ASAN_BUILD)/CMakeCache.txt
	cmake --build $(ASAN_BUILD) -j $(JOBS)

# The data folder: links to the three programs beside MARKET.DAT, since the
# programs find each other in the current directory. An existing MARKET.DAT
# is never overwritten.
data: build
	@mkdir -p $(DATA)
	@for p in $(PROGRAMS); do \
	  if [ -x $(BUILD)/bin/$$p ]; then ln -sfn "$(abspath $(BUILD))/bin/$$p" $(DATA)/$$p; fi; \
	done
	@if [ ! -e $(DATA)/MARKET.DAT ] && [ -x $(BUILD)/bin/blvsample ]; then \
	  $(BUILD)/bin/blvsample $(DATA)/MARKET.DAT && echo "sample MARKET.DAT written to $(DATA)/"; \
	fi

run: data
	cd $(DATA) && exec ./BLVMENU

# Unit tests under AddressSanitizer and UndefinedBehaviorSanitizer first, then
# every test (unit and end-to-end) on the normal build, whose summary ends the run.
test: build build-asan
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(ASAN_BUILD) -L unit -j $(JOBS) --output-on-failure
	ctest --test-dir $(BUILD) -j $(JOBS) -LE long --output-on-failure

# The long tests (every single's number text): minutes, on request only.
test-long: build
	ctest --test-dir $(BUILD) -L long --output-on-failure

test-unit: build
	ctest --test-dir $(BUILD) -L unit -j $(JOBS) --output-on-failure

install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

bench: build
	bash bench/weekly_run.sh

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
