# Two entry points: `make run` builds and starts the application, `make test` builds and runs
# every test. Both install what they need first.
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
ASAN_BUILD_DIR ?= build-asan

.PHONY: setup build run test test-asan bench clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target orvane orvane-cli

run: build
	./$(BUILD_DIR)/src/app/orvane

test: setup
	@cmake -S . -B $(TEST_BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_TESTS=ON >/dev/null
	@cmake --build $(TEST_BUILD_DIR) -j $(JOBS)
	cd $(TEST_BUILD_DIR) && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j $(JOBS) --timeout 300
	@bash scripts/test-sanitizers.sh $(ASAN_BUILD_DIR) $(JOBS)

# The same suite built with AddressSanitizer and UndefinedBehaviorSanitizer (the second half of
# `make test`).
test-asan: setup
	@bash scripts/test-sanitizers.sh $(ASAN_BUILD_DIR) $(JOBS)

bench: setup
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=Release -DORVANE_BENCHMARKS=ON >/dev/null
	@cmake --build $(BUILD_DIR) -j $(JOBS)
	@for b in $(BUILD_DIR)/benchmarks/bench-*; do echo "== $$b"; $$b; done

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(ASAN_BUILD_DIR)
