# Vantrel Sordel on Debian 12.
#   make demo   install the build dependencies, build, install the plug-ins into ~/.vst3 and ~/.lv2 and render
#               the demo signal through the built VST3 into demo-out.wav
#   make test   install the build dependencies, build everything and run the tests, then the SIMD-off check,
#               then build and run the sanitizer suites, then fuzz-run (what CI runs)
#   make check  only the first part of make test: the Release build and its tests
#   make check-nosimd  the engines' portable forms against their SSE2 paths: a Release build with SORDEL_SIMD off
#               (BUILD_DIR-nosimd, only the dsp tests and the chain's own state renderer, on the engines' library
#               alone: no GUI code) runs the dsp tests and must render each benchmarked state bit for bit as the
#               normal build does, through the chain alone and through the processor
#   make sanitize  only the second half: AddressSanitizer + UndefinedBehaviorSanitizer over the processor and
#               vault tests (a clang-14 build, ASAN_DIR, that also holds the fuzz targets; fuzz-deps installs
#               clang-14), ThreadSanitizer over the vault's handshake stress tests (TSAN_DIR; Debug builds of the
#               test executables only, no plug-in formats)
#   make fuzz-run  the libFuzzer targets (fuzz/: take files, the edits file, the processor's state, the recovery of
#               partial takes), built in the AddressSanitizer build (ASAN_DIR, with UndefinedBehaviorSanitizer and
#               libFuzzer's coverage instrumentation), side by side, FUZZ_JOBS (the cores) at a time: each first runs
#               every file of its seed corpus, then fuzzes for FUZZ_SECONDS (180) with its dictionary in a scratch copy
#               of the corpus under ASAN_DIR/corpus (fuzz/run-target.sh; its output in ASAN_DIR/fuzz-<target>.log);
#               any crash, hang (10 s per input), memory blow-up (2 GiB) or broken check fails the run, and the input
#               is kept in ASAN_DIR/findings/<target>/
#   make fuzz   the same, ten minutes per target
#   make bench  the chain's cost now against the chain before it was optimised, side by side in one run (the old
#               sources are built once from git into BUILD_DIR/baseline): ms of CPU per second of audio (Google
#               Benchmark, counter ms_per_s) for the default state, each preset and each stage setting at 44.1 to
#               192 kHz and 64/512-sample blocks, then callgrind's instructions per frame for each, with the ratios;
#               then the editor's paint before and now (a full repaint at scales 1, 1.5 and 2, a capture's header
#               frame); last what opening the vault strip costs the message thread with a large edits file or its
#               lock held elsewhere
#   make screenshots   write PNG pictures of the editor (scale 1 and 1.5, the vault strip, every drawer) into
#               build/screenshots/
#   make artwork  repaint the embedded pictures into resources/ with the project's own generator (the normal
#               build only embeds the committed files)

BUILD_DIR   ?= build
BUILD_TYPE  ?= Release
JOBS        ?= $(shell nproc)
CTEST_JOBS  ?= $(JOBS)
SAN_CTEST_JOBS ?= $(JOBS)
ASAN_DIR    ?= $(BUILD_DIR)-asan
TSAN_DIR    ?= $(BUILD_DIR)-tsan
NOSIMD_DIR  ?= $(BUILD_DIR)-nosimd
FUZZ_SECONDS ?= 180
FUZZ_JOBS   ?= $(JOBS)
VST3_DIR    ?= $(HOME)/.vst3
LV2_DIR     ?= $(HOME)/.lv2
DEMO_PRESET ?= Destroyed Loop
DEMO_OUT    ?= demo-out.wav

APT_PACKAGES := cmake make pkg-config g++ juce-modules-source libasound2-dev libfreetype-dev libfontconfig1-dev \
                libpng-dev libjpeg-dev zlib1g-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev \
                libxcursor-dev libxrender-dev libxcomposite-dev libgtest-dev libbenchmark-dev fonts-dejavu-core \
                xvfb xauth ccache libjack-jackd2-dev xdotool imagemagick openbox x11-utils valgrind \
                clang-format
# The fuzz build's compiler and libFuzzer's runtime.
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev
# Ardour runs the DAW tests (ctest label "ardour"); they are skipped with a message where it cannot be installed.
TEST_PACKAGES := ardour

# apt-get runs as root: directly when make does, through sudo otherwise.
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
# Installs those of the given packages that are missing, saying what they are for: $(call APT_INSTALL,packages,what).
APT_INSTALL = missing=$$(for p in $(1); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "Installing $(2):" $$missing; \
	    $(SUDO) apt-get update && \
	    $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi
# ccache is used when present (evaluated when used, after the dependencies are in place). It hashes the paths inside
# the checkout relative to it, so that a fresh clone or another build folder finds what an earlier build compiled.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= 1
CCACHE = $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
ARTEFACTS := $(BUILD_DIR)/VantrelSordel_artefacts/$(BUILD_TYPE)
PLUGIN_TARGETS := VantrelSordel_VST3 VantrelSordel_LV2 VantrelSordel_Standalone sordel-render
# -noreset: the shared virtual display must not reset whenever its last client (one test) disconnects.
XVFB := xvfb-run -a -s "-screen 0 1920x1080x24 -noreset"
# Runs ctest with the given arguments in the current directory, under a virtual display when there is none.
CTEST = if [ -z "$$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then \
	    $(XVFB) ctest --output-on-failure --no-tests=error $(1); \
	else \
	    ctest --output-on-failure --no-tests=error $(1); \
	fi

# The SIMD-off build: Release with every engine's portable form; it builds only what the comparison runs, on the
# engines' library alone.
NOSIMD_CONFIGURE := -DCMAKE_BUILD_TYPE=Release -DSORDEL_SIMD=OFF -DSORDEL_BUILD_TESTS=ON -DSORDEL_BUILD_BENCH=ON
NOSIMD_TARGETS := sordel_dsp_tests sordel_chain_digest
NOSIMD_LABELS := ^dsp$$

# The sanitizer builds: Debug, no benchmark; each builds only the executables it runs.
SAN_CONFIGURE := -DCMAKE_BUILD_TYPE=Debug -DSORDEL_BUILD_BENCH=OFF
# The AddressSanitizer build: clang 14 with UndefinedBehaviorSanitizer and libFuzzer's coverage instrumentation,
# so that one compilation of the product and JUCE serves its tests and the fuzz targets. -O1 (JUCE's assertions
# stay on, as in any Debug build): the instrumented tests and fuzzers run faster than at -O0.
ASAN_CONFIGURE := $(SAN_CONFIGURE) -DCMAKE_C_COMPILER=clang-14 -DCMAKE_CXX_COMPILER=clang++-14 \
                  -DCMAKE_C_FLAGS_DEBUG="-g -O1" -DCMAKE_CXX_FLAGS_DEBUG="-g -O1" -DSORDEL_SANITIZE=address -DSORDEL_FUZZ=ON
ASAN_TARGETS := sordel_processor_tests sordel_vault_tests sordel_vault_tsan_tests sordel_fuzz
ASAN_LABELS := ^(processor|vault|vault-tsan)$$
TSAN_TARGETS := sordel_vault_tsan_tests
TSAN_LABELS := tsan
# The fuzz targets, each name:dictionary (fuzz/sordel_fuzz_<name>, fuzz/corpus/<name>/, fuzz/<dictionary>.dict).
FUZZ_TARGETS := takes:wav edits:json state:xml settings:settings mounts:mounts recovery:wav names:names
FUZZ_FLAGS = -max_total_time=$(FUZZ_SECONDS) -timeout=10 -rss_limit_mb=2048
export ASAN_OPTIONS ?= detect_leaks=1:abort_on_error=1:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS ?= print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS ?= halt_on_error=1:second_deadlock_stack=1

PHONY_MODEL := model-test
.PHONY: $(PHONY_MODEL) demo test check check-nosimd sanitize sanitize-address sanitize-thread asan-configure fuzz fuzz-run deps test-deps fuzz-deps configure plugins install bench clean artwork screenshots

demo: install
	"$(BUILD_DIR)/tools/sordel-render" --preset "$(DEMO_PRESET)" --out "$(DEMO_OUT)"

test: check check-nosimd sanitize fuzz-run

check: deps test-deps configure
	cmake --build "$(BUILD_DIR)" -j$(JOBS)
	cd "$(BUILD_DIR)" && $(call CTEST,-j$(CTEST_JOBS))

# The normal build's renderers are built here too (already there after check), so the target also runs alone.
check-nosimd: configure
	cmake --build "$(BUILD_DIR)" -j$(JOBS) --target sordel_chain_digest sordel_frame_cost
	cmake -S . -B "$(NOSIMD_DIR)" $(NOSIMD_CONFIGURE) $(CCACHE)
	cmake --build "$(NOSIMD_DIR)" -j$(JOBS) --target $(NOSIMD_TARGETS)
	cd "$(NOSIMD_DIR)" && $(call CTEST,-j$(CTEST_JOBS) -L '$(NOSIMD_LABELS)')
	sh bench/same-digests.sh "$(BUILD_DIR)" "$(NOSIMD_DIR)"

sanitize: sanitize-address sanitize-thread

# The fuzz targets are built here too (the same objects, linked with libFuzzer), so that fuzz-run finds them made.
sanitize-address: asan-configure
	cmake --build "$(ASAN_DIR)" -j$(JOBS) --target $(ASAN_TARGETS)
	cd "$(ASAN_DIR)" && $(call CTEST,-j$(SAN_CTEST_JOBS) -L '$(ASAN_LABELS)')

sanitize-thread: deps
	cmake -S . -B "$(TSAN_DIR)" $(SAN_CONFIGURE) -DSORDEL_SANITIZE=thread $(CCACHE)
	cmake --build "$(TSAN_DIR)" -j$(JOBS) --target $(TSAN_TARGETS)
	cd "$(TSAN_DIR)" && $(call CTEST,-j$(SAN_CTEST_JOBS) -L '$(TSAN_LABELS)')

asan-configure: deps fuzz-deps
	cmake -S . -B "$(ASAN_DIR)" $(ASAN_CONFIGURE) $(CCACHE)

# The targets fuzz side by side, FUZZ_JOBS at a time (each is one process on one core, for FUZZ_SECONDS of its own);
# every target runs (all three report), and the run fails when any of them found something.
fuzz-run: asan-configure
	cmake --build "$(ASAN_DIR)" -j$(JOBS) --target sordel_fuzz
	@echo "== fuzz $(FUZZ_TARGETS): $(FUZZ_SECONDS) s each, $(FUZZ_JOBS) at a time"
	@printf '%s\n' $(FUZZ_TARGETS) | ASAN_DIR="$(ASAN_DIR)" FUZZ_FLAGS="$(FUZZ_FLAGS)" \
	    xargs -n 1 -P $(FUZZ_JOBS) sh fuzz/run-target.sh || \
	    { echo "fuzz-run: findings (see $(ASAN_DIR)/findings/)"; exit 1; }

fuzz:
	$(MAKE) fuzz-run FUZZ_SECONDS=600

# The model test of several instances sharing one captures folder, MODEL_SEEDS seeded sequences (from
# MODEL_FIRST_SEED) in JOBS shards side by side; a failure prints its seed and the sequence.
MODEL_SEEDS ?= 10000
MODEL_FIRST_SEED ?= 1
model-test: configure
	cmake --build "$(BUILD_DIR)" -j$(JOBS) --target sordel_vault_tests
	@per=$$(( ($(MODEL_SEEDS) + $(JOBS) - 1) / $(JOBS) )); \
	for i in $$(seq 0 $$(( $(JOBS) - 1 ))); do \
	    first=$$(( $(MODEL_FIRST_SEED) + i * per )); \
	    SORDEL_MODEL_FIRST_SEED=$$first SORDEL_MODEL_SEEDS=$$per "$(BUILD_DIR)/tests/sordel_vault_tests" \
	        --gtest_filter='VaultEditsModel.*' --gtest_brief=1 > "$(BUILD_DIR)/model-$$i.log" 2>&1 & \
	done; failed=0; for job in $$(jobs -p); do wait $$job || failed=1; done; \
	if [ $$failed -ne 0 ]; then grep -h -A60 'Failure' "$(BUILD_DIR)"/model-*.log; exit 1; fi; \
	echo "model-test: $(MODEL_SEEDS) sequences from seed $(MODEL_FIRST_SEED) held"

deps:
	@$(call APT_INSTALL,$(APT_PACKAGES),build dependencies)

test-deps:
	@missing=$$(for p in $(TEST_PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "Installing test dependencies:" $$missing; \
	    ( $(SUDO) apt-get update && \
	      $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing ) || \
	    echo "Could not install $$missing: the Ardour tests will be skipped"; \
	fi

fuzz-deps: deps
	@$(call APT_INSTALL,$(FUZZ_PACKAGES),fuzzing dependencies)

configure: deps
	cmake -S . -B "$(BUILD_DIR)" -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CCACHE)

plugins: configure
	cmake --build "$(BUILD_DIR)" -j$(JOBS) --target $(PLUGIN_TARGETS)

install: plugins
	mkdir -p "$(VST3_DIR)" "$(LV2_DIR)"
	rm -rf "$(VST3_DIR)/Vantrel Sordel.vst3" "$(LV2_DIR)/Vantrel Sordel.lv2"
	cp -R "$(ARTEFACTS)/VST3/Vantrel Sordel.vst3" "$(VST3_DIR)/"
	cp -R "$(ARTEFACTS)/LV2/Vantrel Sordel.lv2" "$(LV2_DIR)/"
	@echo "Installed into $(VST3_DIR) and $(LV2_DIR); the standalone app is $(ARTEFACTS)/Standalone/Vantrel Sordel"

bench: configure
	cmake --build "$(BUILD_DIR)" -j$(JOBS) --target sordel_bench sordel_frame_cost sordel_paint_bench sordel_capture_bench \
		sordel_vault_bench sordel_edits_bench
	JOBS=$(JOBS) sh bench/baseline-build.sh "$(BUILD_DIR)"
	sh bench/compare.sh "$(BUILD_DIR)"
	"$(BUILD_DIR)/bench/sordel_edits_bench" --benchmark_filter=openStrip

artwork: configure
	cmake --build "$(BUILD_DIR)" -j$(JOBS) --target sordel-artwork
	"$(BUILD_DIR)/tools/sordel-artwork" resources

screenshots: configure
	cmake --build "$(BUILD_DIR)" -j$(JOBS) --target sordel-screenshots
	"$(BUILD_DIR)/tools/sordel-screenshots" "$(BUILD_DIR)/screenshots"

clean:
	rm -rf "$(BUILD_DIR)" "$(ASAN_DIR)" "$(TSAN_DIR)" "$(NOSIMD_DIR)"
