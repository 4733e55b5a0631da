# A thin front over CMake: `make demo` and `make test` on a fresh clone.
# Everything built goes under BUILD_DIR (the native build itself, the two
# Windows builds in win64/ and win32/, the packages in packages/), so a
# source tree that may not be written builds, tests and packages with
# `make BUILD_DIR=/somewhere/else ...`.
BUILD_DIR ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DSORNEL_WERROR=ON
# One compile job a core, not one a file.
JOBS ?= $(shell nproc 2> /dev/null || echo 2)
# The packages are dated by the release they hold, the first entry of
# NEWS.md: the same date from a clone, an archive or any other copy.
SOURCE_DATE_EPOCH ?= $(shell date -u -d "$$(sed -n '1,/^## / s/^## [^ ]* (\(.*\))$$/\1/p' NEWS.md)" +%s)
export SOURCE_DATE_EPOCH
WIN64_DIR = $(BUILD_DIR)/win64
WIN32_DIR = $(BUILD_DIR)/win32
PACKAGES_DIR = $(BUILD_DIR)/packages

.PHONY: all build test demo packages check clean

all: build

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B "$(BUILD_DIR)" $(CMAKE_FLAGS)

build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build "$(BUILD_DIR)" -j $(JOBS)

# Configured again first, so that a GoogleTest installed since is found.
# After the tests, why each skipped one did not run.
test:
	cmake -S . -B "$(BUILD_DIR)" $(CMAKE_FLAGS) > /dev/null
	cmake --build "$(BUILD_DIR)" -j $(JOBS)
	cd "$(BUILD_DIR)" && status=0 && { ctest --output-on-failure || status=$$?; } && \
	  sh "$(CURDIR)/tests/skip_reasons.sh" Testing/Temporary/LastTest.log && exit $$status

# The tool alone, so no GoogleTest is needed: the demo listing cleaned, and
# the lines that went, with their line numbers.
demo: $(BUILD_DIR)/CMakeCache.txt
	cmake --build "$(BUILD_DIR)" -j $(JOBS) --target sornel
	rm -rf "$(BUILD_DIR)/demo"
	mkdir -p "$(BUILD_DIR)/demo"
	cp examples/DEMO.LST "$(BUILD_DIR)/demo/"
	cd "$(BUILD_DIR)/demo" && ../sornel DEMO
	@cd "$(BUILD_DIR)/demo" && tr -d '\r' < DEMO.LST | sed '$$a\' > listing.txt && tr -d '\r' < DEMO.FIX > cleaned.txt && \
	  echo "$$(wc -l < listing.txt) lines in DEMO.LST, $$(wc -l < cleaned.txt) in DEMO.FIX. The lines removed:" && \
	  diff --unchanged-line-format= --new-line-format= --old-line-format='%5dn  %L' \
	    listing.txt cleaned.txt | sed 's/\f/^L/' && \
	  rm listing.txt cleaned.txt && echo "The cleaned listing is $(BUILD_DIR)/demo/DEMO.FIX."

# The Debian package and the two Windows ZIPs, with SHA256SUMS, in
# PACKAGES_DIR. Made under umask 022, as dpkg-buildpackage makes packages:
# the same modes in them whatever the builder's umask.
packages: build
	umask 022 && \
	cmake -S . -B "$(WIN64_DIR)" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake $(CMAKE_FLAGS) && \
	cmake --build "$(WIN64_DIR)" -j $(JOBS) --target all zip && \
	cmake -S . -B "$(WIN32_DIR)" -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake $(CMAKE_FLAGS) && \
	cmake --build "$(WIN32_DIR)" -j $(JOBS) --target all zip && \
	cd "$(BUILD_DIR)" && cpack -G DEB
	rm -rf "$(PACKAGES_DIR)" && mkdir "$(PACKAGES_DIR)"
	cp "$(BUILD_DIR)"/*.deb "$(WIN64_DIR)"/*.zip "$(WIN32_DIR)"/*.zip "$(PACKAGES_DIR)/"
	cd "$(PACKAGES_DIR)" && chmod 0644 * && sha256sum *.deb *.zip > SHA256SUMS

# What CI checks, every step (make check) or one (make check-format, say;
# .ci/run --list names them).
check:
	bash .ci/run

check-%:
	bash .ci/run $*

clean:
	rm -rf "$(BUILD_DIR)"
