# Front door for building, running and testing. See README.md.
BUILD      ?= build
ASAN_BUILD ?= build-asan
TSAN_BUILD ?= build-tsan
TSAN_CORE_BUILD ?= build-tsan-core
FUZZ_BUILD ?= build-fuzz
ASAN_FULL_BUILD ?= build-asan-full
JOBS       ?= $(shell nproc)
# WERROR=ON makes warnings in own code errors; `make test` (the CI build) turns
# it on. Unset, a build folder keeps what it was configured with.
WERROR_FLAG = $(if $(WERROR),-DTONVIK_WERROR=$(WERROR))
# UNITY=ON compiles own sources in batches (CMake unity build): a whole build
# needs far less CPU, a changed file rebuilds its batch. `make test` turns it
# on; unset, a build folder keeps what it was configured with.
UNITY_FLAG = $(if $(UNITY),-DTONVIK_UNITY_BUILD=$(UNITY))

# pch_defines,time_macros: ccache caches compiles that use a precompiled header.
export CCACHE_SLOPPINESS := pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: deps configure build run test test-asan test-asan-full test-tsan test-tsan-core fuzz-build bench clean format format-check layer-check

deps:
	bash scripts/setup-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(WERROR_FLAG) $(UNITY_FLAG)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	"$(BUILD)/bin/Tonvik 3"

# Every test: the full build under CTest, then the JUCE-free libraries again
# under AddressSanitizer and UBSan, and under ThreadSanitizer.
# GUI and OpenGL tests need a display: the suite runs under Xvfb. -noreset:
# an X server resets whenever its last client leaves, and ctest's short test
# programs leave it empty many times a second; a program connecting during a
# reset was refused or cut off (about 1 in 400 connections, and each reset
# costs time).
XVFB = xvfb-run -a -s "-screen 0 1280x1024x24 -noreset"
test test-asan test-tsan-core: WERROR ?= ON
test test-asan test-tsan-core: UNITY ?= ON
test: format-check layer-check build test-asan test-tsan-core
	cd $(BUILD) && $(XVFB) ctest --output-on-failure -j $(JOBS) --timeout 900

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DTONVIK_WITH_JUCE=OFF -DTONVIK_SANITIZE=ON -DTONVIK_BUILD_BENCH=OFF $(WERROR_FLAG) $(UNITY_FLAG)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

# ThreadSanitizer: any report fails the test that caused it. Reports that are
# not races are silenced, each with its reason, in tests/tsan-suppressions.txt.
TSAN_ENV = TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$(CURDIR)/tests/tsan-suppressions.txt"

# The JUCE-free libraries and their tests (part of make test).
test-tsan-core: deps
	cmake -S . -B $(TSAN_CORE_BUILD) -DCMAKE_BUILD_TYPE=Release -DTONVIK_WITH_JUCE=OFF -DTONVIK_SANITIZE_THREAD=ON -DTONVIK_BUILD_BENCH=OFF $(WERROR_FLAG) $(UNITY_FLAG)
	cmake --build $(TSAN_CORE_BUILD) -j $(JOBS)
	cd $(TSAN_CORE_BUILD) && $(TSAN_ENV) ctest --output-on-failure -j $(JOBS) --timeout 900

# The above plus the threaded engine, tracker, I/O, effect and track tests
# (MIDI devices, hosted plug-ins, knobs turned while effect blocks run, the
# live track edited while it plays back) and the threaded tests of the audio
# modules (media players replaced while audio passes run, the chord hold's
# level read across threads), with JUCE built under ThreadSanitizer too (a
# build of its own: several minutes the first time). They run under Xvfb: the
# I/O tests open plug-in editors, the media tests a video window.
test-tsan: test-tsan-core
	cmake -S . -B $(TSAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DTONVIK_SANITIZE_THREAD=ON -DTONVIK_BUILD_BENCH=OFF "-DTONVIK_JUCE_TEST_DIRS=engine;trackers;io;effects;modules/midi;modules/audio;tracks"
	cmake --build $(TSAN_BUILD) -j $(JOBS) --target test_engine test_trackers test_io test_effects test_modules_midi test_modules_audio test_tracks
	cd $(TSAN_BUILD) && for t in test_engine test_trackers test_io test_effects test_modules_midi test_tracks; do \
	  $(TSAN_ENV) TONVIK_SOURCE_DIR=$(CURDIR) $(XVFB) bin/$$t || exit 1; done
	cd $(TSAN_BUILD) && $(TSAN_ENV) TONVIK_SOURCE_DIR=$(CURDIR) $(XVFB) \
	  bin/test_modules_audio --gtest_filter='Media*:ClockVideoSurface*:ChordHoldModule.TheKindAndTheHoldLevelCrossBetweenThreads'

# Everything, JUCE and every test program included, under AddressSanitizer
# and UBSan in a build folder of its own (long the first time), run under
# Xvfb; not part of make test. Any report not suppressed fails the test that
# caused it. UBSan's reports inside JUCE's own code are silenced, each with
# its reason, in tests/ubsan-suppressions.txt.
# ASAN_FULL_EXCLUDE: a regular expression of tests to leave out (say those
# that bind the fixed UDP ports while other test runs share the machine).
test-asan-full: WERROR ?= ON
test-asan-full: UNITY ?= ON
ASAN_FULL_EXCLUDE ?=
ASAN_FULL_UBSAN = UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 suppressions=$(CURDIR)/tests/ubsan-suppressions.txt"
# Leak checking is off: outside libraries that the tests load and unload
# again (Mesa's GL driver, Debian's VST2 plug-ins) leak by the end of the
# process, and once unloaded LeakSanitizer can neither name nor suppress them.
ASAN_FULL_ASAN = detect_leaks=0
ASAN_FULL_RUN = $(XVFB) ctest --output-on-failure -j $(JOBS) --timeout 1800
test-asan-full: deps
	cmake -S . -B $(ASAN_FULL_BUILD) -DCMAKE_BUILD_TYPE=Release -DTONVIK_SANITIZE_FULL=ON -DTONVIK_BUILD_BENCH=OFF $(WERROR_FLAG) $(UNITY_FLAG)
	cmake --build $(ASAN_FULL_BUILD) -j $(JOBS)
# The OutsidePlugin tests load the built plug-in into the framework test
# program, which holds the same code: the plug-ins are built with hidden
# visibility and bind their own symbols, so ASan's ODR check stays on there.
	cd $(ASAN_FULL_BUILD) && $(ASAN_FULL_UBSAN) ASAN_OPTIONS=$(ASAN_FULL_ASAN) $(ASAN_FULL_RUN) $(if $(ASAN_FULL_EXCLUDE),-E '$(ASAN_FULL_EXCLUDE)')

# The libFuzzer harnesses of tests/fuzz (clang, AddressSanitizer and UBSan,
# JUCE included): not part of make test. Run them as README.md says.
fuzz-build: deps
	CC=clang CXX=clang++ cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=Release -DTONVIK_FUZZ=ON -DTONVIK_WERROR=OFF -DTONVIK_BUILD_TESTS=OFF -DTONVIK_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz

bench: build
	for b in $(BUILD)/bin/bench_*; do "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD) $(ASAN_FULL_BUILD) $(TSAN_BUILD) $(TSAN_CORE_BUILD) $(FUZZ_BUILD)

# Own C++ sources, as git tracks them (JUCE and system headers are not ours).
OWN_SOURCES = $(shell git ls-files '*.cpp' '*.h')

format: deps
	clang-format -i $(OWN_SOURCES)

# Fails when any own source differs from what .clang-format gives.
format-check: deps
	clang-format --dry-run -Werror $(OWN_SOURCES)

# Fails on an include of a folder above the including one in README.md's
# layer order, unless README.md lists it; checks itself on a fixture first.
layer-check:
	python3 scripts/check-layers.py --self-test
