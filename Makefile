# Vantrel Sordel on Debian 12.
#   make demo   install the build dependencies, build, install the plug-ins into ~/.vst3 and ~/.lv2 and render
#               the demo signal through the built VST3 into demo-out.wav
#   make test   install the build dependencies, build everything and run the tests
#   make screenshots   write PNG pictures of the editor (scale 1 and 1.5, the vault strip, every drawer) into
#               build/screenshots/
#   make artwork  repaint the embedded pictures into resources/ with the project's own generator (the normal
#               build only embeds the committed files)

BUILD_DIR   ?= build
BUILD_TYPE  ?= Release
JOBS        ?= $(shell nproc)
CTEST_JOBS  ?= 1
VST3_DIR    ?= $(HOME)/.vst3
LV2_DIR     ?= $(HOME)/.lv2
DEMO_PRESET ?= Destroyed Loop
DEMO_OUT    ?= demo-out.wav

APT_PACKAGES := cmake make pkg-config g++ juce-modules-source libasound2-dev libfreetype-dev libfontconfig1-dev \
                libpng-dev libjpeg-dev zlib1g-dev libx11-dev libxext-dev libxinerama-dev libxrandr-dev \
                libxcursor-dev libxrender-dev libxcomposite-dev libgtest-dev libbenchmark-dev fonts-dejavu-core \
                xvfb xauth ccache xdotool imagemagick openbox x11-utils

# apt-get runs as root: directly when make does, through sudo otherwise.
SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)
# ccache is used when present (evaluated when used, after the dependencies are in place).
CCACHE = $(shell command -v ccache >/dev/null 2>&1 && echo -DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
ARTEFACTS := $(BUILD_DIR)/VantrelSordel_artefacts/$(BUILD_TYPE)
PLUGIN_TARGETS := VantrelSordel_VST3 VantrelSordel_LV2 VantrelSordel_Standalone sordel-render
XVFB := xvfb-run -a -s "-screen 0 1920x1080x24"

.PHONY: demo test deps configure plugins install bench screenshots clean artwork

demo: install
	"$(BUILD_DIR)/tools/sordel-render" --preset "$(DEMO_PRESET)" --out "$(DEMO_OUT)"

test: deps configure
	cmake --build "$(BUILD_DIR)" -j$(JOBS)
	cd "$(BUILD_DIR)" && if [ -z "$$DISPLAY" ] && command -v xvfb-run >/dev/null 2>&1; then \
	    $(XVFB) ctest --output-on-failure --no-tests=error -j$(CTEST_JOBS); \
	else \
	    ctest --output-on-failure --no-tests=error -j$(CTEST_JOBS); \
	fi

deps:
	@missing=$$(for p in $(APT_PACKAGES); do \
	    dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; done); \
	if [ -n "$$missing" ]; then \
	    echo "Installing build dependencies:" $$missing; \
	    $(SUDO) apt-get update && \
	    $(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends $$missing; \
	fi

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
	cmake --build "$(BUILD_DIR)" -j$(JOBS) --target sordel_bench
	"$(BUILD_DIR)/bench/sordel_bench"

artwork: configure
	cmake --build "$(BUILD_DIR)" -j$(JOBS) --target sordel-artwork
	"$(BUILD_DIR)/tools/sordel-artwork" resources

screenshots: configure
	cmake --build "$(BUILD_DIR)" -j$(JOBS) --target sordel-screenshots
	"$(BUILD_DIR)/tools/sordel-screenshots" "$(BUILD_DIR)/screenshots"

clean:
	rm -rf "$(BUILD_DIR)"
