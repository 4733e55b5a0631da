# A thin front over CMake: `make demo` and `make test` on a fresh clone.
BUILD_DIR ?= build
CMAKE_FLAGS ?= -DCMAKE_BUILD_TYPE=Release

.PHONY: all build test demo clean

all: build

$(BUILD_DIR)/CMakeCache.txt:
	cmake -S . -B $(BUILD_DIR) $(CMAKE_FLAGS)

build: $(BUILD_DIR)/CMakeCache.txt
	cmake --build $(BUILD_DIR) -j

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

clean:
	rm -rf $(BUILD_DIR)
