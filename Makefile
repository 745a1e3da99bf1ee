# A newcomer's two commands: `make demo` and `make test`. Both configure and build first.
#   make test   the test suite on the normal build (GCC), then again on a sanitizer build made with
#               clang (make check), then a short run of every fuzz target (make fuzz-smoke)
#   make demo   extract a sample deliverable into demo-output/
#   make demo-dos  the same with the DOS deliverable, in DOSBox, into demo-output-dos/
#   make bench  build the benchmarks and run the end-to-end one (extraction beside its peers)
#   make fuzz   build the fuzz targets with clang and run each for FUZZ_SECONDS seconds, starting
#               from the corpora kept in fuzz/corpus/
#   make fuzz-merge  refresh fuzz/corpus/: the kept, grown and seed inputs merged to a minimal set
#   make coverage  the suite and the fuzz corpora on a clang build with source-based coverage:
#               line, function and branch coverage per folder, and the functions nothing reaches
#   make bench-dos  the DOS image's extraction speed in DOSBox, one table
#   make bench-create  sfxtool create of a 100 MB tree with 1 and with 8 jobs
#   make package  a Debian package (build/package/sfx_VERSION_amd64.deb) of what cmake --install
#               installs
#   make package-windows  a zip of the Windows programs and the manual pages as text
#               (build/package/sfx-VERSION-windows.zip)
BUILD ?= build
SANITIZE_BUILD ?= build-sanitize
SANITIZE_CXX ?= clang++
COVERAGE_BUILD ?= build-coverage
FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_SMOKE_SECONDS ?= 30
FUZZ_JOBS ?= 1
FUZZ_SMOKE_JOBS ?= 2
FUZZ_CXX ?= clang++
FUZZ_FLAGS = -fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=all \
  -fno-omit-frame-pointer
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
CMAKE_FLAGS ?=

.PHONY: all build configure bootstrap test unit-test check fuzz-build fuzz fuzz-smoke fuzz-merge \
  coverage demo bench clean demo-dos bench-dos package package-windows bench-create

all: build

bootstrap:
	@scripts/bootstrap build dos windows

# Configure's output is kept in the build tree; its line about the image's C library is shown.
configure: bootstrap
	@mkdir -p $(BUILD)
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release $(CMAKE_FLAGS) >$(BUILD)/configure.log \
	  || { cat $(BUILD)/configure.log; exit 1; }
	@grep -h '^-- extractor image' $(BUILD)/configure.log || true

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

unit-test: build
	@ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)
	@command -v dosbox >/dev/null 2>&1 || echo "make test: dosbox is not installed, so the DOS" \
	  "image was not run (scripts/bootstrap dos installs it)"
	@command -v wine >/dev/null 2>&1 || echo "make test: wine is not installed, so the Windows" \
	  "image was not run (scripts/bootstrap windows installs it)"

# The whole suite built with AddressSanitizer and UndefinedBehaviorSanitizer, by the second
# compiler (the normal build's is GCC).
check:
	@scripts/bootstrap build sanitize
	@cmake -S . -B $(SANITIZE_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSFX_SANITIZE=ON \
	  -DCMAKE_CXX_COMPILER=$(SANITIZE_CXX) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(SANITIZE_BUILD) -j $(JOBS)
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  ctest --test-dir $(SANITIZE_BUILD) --output-on-failure -j $(JOBS)

# The fuzz targets, built with clang in their own tree, and their runs: one line per target.
fuzz-build:
	@scripts/bootstrap build fuzz
	@cmake -S . -B $(FUZZ_BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  -DCMAKE_CXX_FLAGS="$(FUZZ_FLAGS)" -DSFX_FUZZ=ON -DSFX_BUILD_TESTS=OFF $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets

fuzz: fuzz-build
	@fuzz/run_fuzzers $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

fuzz-smoke: fuzz-build
	@fuzz/run_fuzzers $(FUZZ_BUILD) $(FUZZ_SMOKE_SECONDS) $(FUZZ_SMOKE_JOBS)

# After a `make fuzz` has grown the build tree's corpora: fuzz/corpus/ anew, to be committed.
fuzz-merge: fuzz-build
	@fuzz/run_fuzzers --merge $(FUZZ_BUILD) $(FUZZ_JOBS)

coverage:
	@scripts/bootstrap build coverage
	@scripts/coverage $(COVERAGE_BUILD) $(JOBS)

test: unit-test check fuzz-smoke

demo: build
	@scripts/demo $(BUILD)

demo-dos: build
	@scripts/demo-dos $(BUILD)

# Deliverables of this machine's files extracted beside gzip, libdeflate, compress, zstd, dd, unzip
# and cp: wall-clock and CPU time; then the method 11 encoder beside gzip -6 (bench/README.md).
bench: configure
	@scripts/bootstrap bench
	@cmake --build $(BUILD) -j $(JOBS) --target bench
	@bench/run_e2e $(BUILD)

# The six DOS deliverables extracted in DOSBox at a fixed emulated speed: members and KB per second.
bench-dos: build
	@bench/run_dos $(BUILD)

bench-create: build
	@scripts/bootstrap bench
	@bench/run_create_jobs $(BUILD)

package: build
	@cd $(BUILD) && cpack -G DEB >/dev/null
	@ls $(BUILD)/package/*.deb

package-windows: build
	@cmake --build $(BUILD) --target package_windows >/dev/null
	@ls $(BUILD)/package/*-windows.zip

clean:
	@rm -rf $(BUILD) $(SANITIZE_BUILD) $(FUZZ_BUILD) $(COVERAGE_BUILD) demo-output demo-output-dos
