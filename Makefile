# The two commands of the project: `make run` and `make test`.
BUILD     ?= build
ASANBUILD ?= build-asan
JOBS      ?= $(shell nproc)

PREFIX    ?= /usr/local

.PHONY: run test bench setup build build-asan clean install

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: setup
	@cmake -S . -B $(ASANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZU_SANITIZE=ON >/dev/null
	@cmake --build $(ASANBUILD) -j $(JOBS)

run: build
	@$(BUILD)/bin/zuleno examples/demo.zu
	@$(BUILD)/bin/zuleno examples/inventory.zu

# The suite runs three times: the optimised build, the sanitizer build, and the optimised
# build again with the collector's stress mode (a full collection before every allocation).
test: build build-asan
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(ASANBUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(BUILD) && ZU_GC_STRESS=1 ctest --output-on-failure -j $(JOBS)

# Benchmarks: every program under bench/, each printing its figures beside its peer's.
bench: build
	@bash scripts/setup.sh bench
	@bash scripts/bench.sh $(BUILD)

# The runtime, its headers, the nation library, the drivers, the host and zuleno.pc under
# PREFIX (make install PREFIX=/opt/zuleno).
install: build
	@cmake --install $(BUILD) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD) $(ASANBUILD)
