# A thin front over CMake: `make demo` and `make test` on a fresh clone.
BUILD_DIR ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DSORNEL_WERROR=ON
# One compile job a core, not one a file.
JOBS ?= $(shell nproc 2> /dev/null || echo 2)
# The packages are dated by the commit they are built from, so that two
# builds of one commit give the same bytes.
SOURCE_DATE_EPOCH ?= $(shell git log -1 --format=%ct 2> /dev/null || echo 315532800)
export SOURCE_DATE_EPOCH

.PHONY: all build test demo packages clean

all: build

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j $(JOBS)

test: build
	cd $(BUILD_DIR) && ctest --output-on-failure

demo: build
	rm -rf $(BUILD_DIR)/demo
	mkdir -p $(BUILD_DIR)/demo
	cp examples/DEMO.LST $(BUILD_DIR)/demo/
	cd $(BUILD_DIR)/demo && ../sornel DEMO
	@cd $(BUILD_DIR)/demo && \
	  before=$$(tr -cd '\r' < DEMO.LST | wc -c) && after=$$(tr -cd '\r' < DEMO.FIX | wc -c) && \
	  echo "$$before lines in DEMO.LST, $$after in DEMO.FIX: $$((before - after)) lines removed." && \
	  echo "The first lines of $(BUILD_DIR)/demo/DEMO.FIX:" && head -n 20 DEMO.FIX | tr -d '\r'

# The Debian package and the two Windows ZIPs, with SHA256SUMS, in packages/.
packages: build
	cmake -S . -B build-win64 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS)
	cmake --build build-win64 -j $(JOBS) --target all zip
	cmake -S . -B build-win32 -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake $(CMAKE_FLAGS)
	cmake --build build-win32 -j $(JOBS) --target all zip
	cd $(BUILD_DIR) && cpack -G DEB
	rm -rf packages && mkdir packages
	cp $(BUILD_DIR)/*.deb build-win64/*.zip build-win32/*.zip packages/
	cd packages && sha256sum *.deb *.zip > SHA256SUMS

clean:
	rm -rf $(BUILD_DIR) build-win64 build-win32 packages
