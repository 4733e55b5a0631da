# A thin front over CMake. For users: make demo, make test, make install
# and make uninstall (PREFIX, /usr/local by default). For packagers: make
# deb (the Debian package alone) and make packages (it and both Windows
# ZIPs). For developers: make check, or make check-STEP for one step of CI.
# Everything built goes under BUILD_DIR, so a source tree that may not be
# written builds, tests and packages with `make BUILD_DIR=/elsewhere ...`.
MAKEFLAGS += --no-print-directory
BUILD_DIR ?= build
# The developers' build (make build, test, demo): warnings are errors, as in CI.
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release -DSORNEL_WERROR=ON
# The packages, built as a distribution builds them: the packager's
# CXXFLAGS, CPPFLAGS and LDFLAGS kept for the Debian package (the Windows
# builds take MINGW_CXXFLAGS and MINGW_LDFLAGS instead), warnings no errors
# unless SORNEL_WERROR=ON, and the contact the packages name.
SORNEL_WERROR ?= OFF
SORNEL_CONTACT ?=
PACKAGE_FLAGS = -DCMAKE_BUILD_TYPE=Release -DSORNEL_TESTS=OFF -DSORNEL_WERROR=$(SORNEL_WERROR) \
  -DSORNEL_PACKAGING=ON "-DSORNEL_CONTACT=$(SORNEL_CONTACT)"
PREFIX ?= /usr/local
# One compile job a core, not one a file.
JOBS ?= $(shell nproc 2> /dev/null || echo 2)
# The packages are dated by the release they hold, the first entry of
# NEWS.md: the same date from a clone, an archive or any other copy.
SOURCE_DATE_EPOCH ?= $(shell date -u -d "$$(sed -n '1,/^## / s/^## [^ ]* (\(.*\))$$/\1/p' NEWS.md)" +%s)
export SOURCE_DATE_EPOCH
DEB_DIR = $(BUILD_DIR)/deb
WIN64_DIR = $(BUILD_DIR)/win64
WIN32_DIR = $(BUILD_DIR)/win32
PACKAGES_DIR = $(BUILD_DIR)/packages

.PHONY: all build test demo install uninstall deb zips configure-win64 configure-win32 packages check clean

all: build

# Configured when not yet (a folder's name may hold a space, which no make
# target can).
configured = [ -f "$(BUILD_DIR)/CMakeCache.txt" ] || cmake -S . -B "$(BUILD_DIR)" $(CMAKE_FLAGS)

build:
	@$(configured)
	cmake --build "$(BUILD_DIR)" -j $(JOBS)

# Configured again first, so that a GoogleTest installed since is found.
# After the tests, why each skipped one did not run.
test:
	cmake -S . -B "$(BUILD_DIR)" $(CMAKE_FLAGS) > /dev/null
	cmake --build "$(BUILD_DIR)" -j $(JOBS)
	cd "$(BUILD_DIR)" && status=0 && { ctest --output-on-failure -j $(JOBS) || status=$$?; } && \
	  sh "$(CURDIR)/tests/skip_reasons.sh" Testing/Temporary/LastTest.log && exit $$status

# The tool alone, so no GoogleTest is needed: the demo listing cleaned, and
# the lines that went, with their line numbers.
demo:
	@$(configured)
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

# What make built, copied with its manual page, documents and completion
# under PREFIX, readable by all whatever the umask (022, as a package is
# made): nothing is configured or built here, so that sudo make install
# leaves the build the user's. The files it put and the folders it made
# are noted in the prefix itself, added to the notes of the installs
# before, so that make uninstall with the same PREFIX removes exactly
# those, after a reinstall or make clean too, and never a folder that
# stood before.
INSTALL_NOTES = $(PREFIX)/share/sornel
install:
	@[ -x "$(BUILD_DIR)/sornel" ] && [ -f "$(BUILD_DIR)/doc/sornel.1.gz" ] || \
	  { echo "not all built in $(BUILD_DIR): run make first, as yourself"; exit 1; }
	@[ -w "$(PREFIX)" ] || [ ! -e "$(PREFIX)" ] || { echo "$(PREFIX) may not be written: sudo make install, or make install PREFIX=\$$HOME/.local"; exit 1; }
	@umask 022 && stage=$$(mktemp -d) && \
	  cmake --install "$(BUILD_DIR)" --prefix "$$stage" > /dev/null && mkdir -p "$$stage/share/sornel" && \
	  (cd "$$stage" && find . -type d) | while read -r folder; do \
	    [ -d "$(PREFIX)$${folder#.}" ] || echo "$(PREFIX)$${folder#.}"; done > "$$stage.made" && \
	  rm -rf "$$stage" && \
	  cmake --install "$(BUILD_DIR)" --prefix "$(PREFIX)" && mkdir -p "$(INSTALL_NOTES)" && \
	  cat "$$stage.made" >> "$(INSTALL_NOTES)/made-folders" && rm "$$stage.made" && \
	  sort -u -o "$(INSTALL_NOTES)/made-folders" "$(INSTALL_NOTES)/made-folders" && \
	  cat "$(BUILD_DIR)/install_manifest.txt" >> "$(INSTALL_NOTES)/installed-files" && \
	  sort -u -o "$(INSTALL_NOTES)/installed-files" "$(INSTALL_NOTES)/installed-files"
	@chown --reference="$(BUILD_DIR)" "$(BUILD_DIR)/install_manifest.txt"

uninstall:
	@[ -f "$(INSTALL_NOTES)/installed-files" ] || \
	  { echo "nothing installed in $(PREFIX) by make install (another prefix: make uninstall PREFIX=...)"; exit 1; }
	@[ -w "$(INSTALL_NOTES)" ] || { echo "$(PREFIX) may not be written: sudo make uninstall"; exit 1; }
	xargs -d '\n' rm -f < "$(INSTALL_NOTES)/installed-files"
	@made=$$(sort -r "$(INSTALL_NOTES)/made-folders") && \
	  rm "$(INSTALL_NOTES)/installed-files" "$(INSTALL_NOTES)/made-folders" && \
	  printf '%s\n' "$$made" | while read -r folder; do rmdir "$$folder" 2> /dev/null || true; done

# The Debian package alone, with the native toolchain, in PACKAGES_DIR with
# its SHA256SUMS. Made under umask 022, as dpkg-buildpackage makes packages:
# the same modes in it whatever the builder's umask; its Installed-Size
# counted as dpkg-gencontrol counts it, the same on any file system.
deb:
	@command -v python3 > /dev/null || { echo "make deb needs python3 (Debian: apt-get install python3)"; exit 1; }
	umask 022 && cmake -S . -B "$(DEB_DIR)" $(PACKAGE_FLAGS) > /dev/null && \
	cmake --build "$(DEB_DIR)" -j $(JOBS) && cd "$(DEB_DIR)" && cpack -G DEB > /dev/null && \
	for package in *.deb; do python3 "$(CURDIR)/cmake/deb-installed-size.py" "$$package"; done
	rm -rf "$(PACKAGES_DIR)" && mkdir -p -m 0755 "$(PACKAGES_DIR)"
	cp "$(DEB_DIR)"/*.deb "$(PACKAGES_DIR)/"
	cd "$(PACKAGES_DIR)" && umask 022 && chmod 0644 * && sha256sum * > SHA256SUMS

# The two Windows ZIPs, each in its own tree (configure-win64 and
# configure-win32 configure it alone), with the MinGW toolchains.
toolchain_win64 = cmake/mingw-w64-x86_64.cmake
toolchain_win32 = cmake/mingw-w64-i686.cmake
mingw_win64 = x86_64-w64-mingw32-g++-posix
mingw_win32 = i686-w64-mingw32-g++-posix
configure-win64 configure-win32: configure-%:
	@command -v $(mingw_$*) > /dev/null || { echo "the $* ZIP needs $(mingw_$*) (Debian: apt-get install g++-mingw-w64-$(subst win64,x86-64,$(subst win32,i686,$*))-posix)"; exit 1; }
	umask 022 && cmake -S . -B "$(BUILD_DIR)/$*" -DCMAKE_TOOLCHAIN_FILE=$(toolchain_$*) $(PACKAGE_FLAGS) > /dev/null

zips: configure-win64 configure-win32
	umask 022 && cmake --build "$(WIN64_DIR)" -j $(JOBS) --target all zip && \
	cmake --build "$(WIN32_DIR)" -j $(JOBS) --target all zip

# The Debian package and the two Windows ZIPs, with SHA256SUMS, in
# PACKAGES_DIR.
packages: deb
	$(MAKE) zips
	cp "$(WIN64_DIR)"/*.zip "$(WIN32_DIR)"/*.zip "$(PACKAGES_DIR)/"
	cd "$(PACKAGES_DIR)" && umask 022 && chmod 0644 * && rm SHA256SUMS && sha256sum * > SHA256SUMS

# What CI checks, every step (make check) or one (make check-format, say;
# .ci/run --list names them).
check:
	bash .ci/run

check-%:
	bash .ci/run $*

clean:
	rm -rf "$(BUILD_DIR)"
