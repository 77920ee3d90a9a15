# The two commands of the project: `make run` and `make test`.
BUILD     ?= build
ASANBUILD ?= build-asan
JOBS      ?= $(shell nproc)

.PHONY: run test setup build build-asan clean

setup:
	@bash scripts/setup.sh

build: setup
	@cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD) -j $(JOBS)

build-asan: setup
	@cmake -S . -B $(ASANBUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DZU_SANITIZE=ON >/dev/null
	@cmake --build $(ASANBUILD) -j $(JOBS)

run: build
	@$(BUILD)/bin/zuleno examples/hello.prg

test: build build-asan
	@cd $(BUILD) && ctest --output-on-failure -j $(JOBS)
	@cd $(ASANBUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD) $(ASANBUILD)
