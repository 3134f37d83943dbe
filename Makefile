# Front door for building, running and testing. See README.md.
BUILD      ?= build
ASAN_BUILD ?= build-asan
JOBS       ?= $(shell nproc)
# WERROR=ON makes warnings in own code errors; `make test` (the CI build) turns
# it on. Unset, a build folder keeps what it was configured with.
WERROR_FLAG = $(if $(WERROR),-DTONVIK_WERROR=$(WERROR))

export CCACHE_SLOPPINESS := time_macros,include_file_mtime,include_file_ctime
export CCACHE_BASEDIR := $(CURDIR)

.PHONY: deps configure build run test test-asan bench clean format format-check

deps:
	bash scripts/setup-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(WERROR_FLAG)

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	"$(BUILD)/bin/Tonvik 3"

# Every test: the full build under CTest, then the JUCE-free libraries again
# under AddressSanitizer and UBSan.
# GUI and OpenGL tests need a display: the suite runs under Xvfb.
test test-asan: WERROR ?= ON
test: format-check build test-asan
	cd $(BUILD) && xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure -j $(JOBS) --timeout 900

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Release -DTONVIK_WITH_JUCE=OFF -DTONVIK_SANITIZE=ON -DTONVIK_BUILD_BENCH=OFF $(WERROR_FLAG)
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 900

bench: build
	for b in $(BUILD)/bin/bench_*; do "$$b"; done

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)

# Own C++ sources, as git tracks them (JUCE and system headers are not ours).
OWN_SOURCES = $(shell git ls-files '*.cpp' '*.h')

format: deps
	clang-format -i $(OWN_SOURCES)

# Fails when any own source differs from what .clang-format gives.
format-check: deps
	clang-format --dry-run -Werror $(OWN_SOURCES)
