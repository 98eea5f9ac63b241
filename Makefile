# Thin wrapper over CMake. `make demo` and `make test` install what they need first.
JOBS ?= $(shell nproc)
BUILD ?= build
CMAKE_FLAGS ?=
PREFIX ?= /usr/local

.PHONY: deps build demo test install sanitize tsan bench fuzz clean

deps:
	@bash scripts/install-deps.sh

build: deps
	cmake -S . -B $(BUILD) $(CMAKE_FLAGS) >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

# Renders the demo's screen headless (EGL, Mesa's software rasteriser) and writes frame 30 as a PNG.
# With LAUNCH=1 the demo starts as a phone would: a hot update from a local update server first.
DEMO_PNG ?= $(BUILD)/demo-snapshot.png
demo: build
ifdef LAUNCH
	sh scripts/demo-launch.sh $(BUILD)
else
	EGL_PLATFORM=surfaceless LIBGL_ALWAYS_SOFTWARE=1 ./$(BUILD)/src/mistvale run examples/demo --fixed-step --seconds 5 \
	  --input examples/demo/demo-input.jsonl --snapshot 30=$(DEMO_PNG)
	@echo "demo snapshot: $(abspath $(DEMO_PNG))"
endif

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# mistvale and the tools (mv-gameserver) into $(PREFIX)/bin.
install: build
	cmake --install $(BUILD) --prefix $(PREFIX)

# Address and undefined-behaviour sanitizers over the whole suite.
sanitize: deps
	cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=Debug -DMV_SANITIZE=address,undefined >/dev/null
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan-mesa.supp ctest --output-on-failure -j $(JOBS)

# ThreadSanitizer over the threaded parts (net, downloads, web requests: MV_THREADED_TESTS in
# tests/CMakeLists.txt); only their programs are built.
# The end-to-end net games run the shell itself under it: a report fails their run.
tsan: deps
	cmake -S . -B build-tsan -DCMAKE_BUILD_TYPE=Debug -DMV_SANITIZE=thread >/dev/null
	cmake --build build-tsan -j $(JOBS) --target mv_tests_threaded mv-gameserver mistvale mv_tests_e2e
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j $(JOBS) -L '^threaded$$'
	cd build-tsan && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R '^NetGame\.'

bench: deps
	cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release -DMV_BUILD_BENCH=ON >/dev/null
	cmake --build build-bench -j $(JOBS)
	@for b in build-bench/bench/bench_*; do echo "== $$b"; $$b; done

# Short bounded fuzz runs (clang + libFuzzer).
FUZZ_SECONDS ?= 15
fuzz: deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMV_BUILD_FUZZ=ON -DMV_BUILD_TESTS=OFF \
	  -DMV_SANITIZE=address,undefined >/dev/null
	cmake --build build-fuzz -j $(JOBS) --target $(patsubst fuzz/%.cpp,fuzz_%,$(wildcard fuzz/*.cpp))
	@bash scripts/run-fuzz.sh build-fuzz $(FUZZ_SECONDS)

clean:
	rm -rf build build-asan build-tsan build-bench build-fuzz
