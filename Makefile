# Norvane: `make run` and `make test` are the two commands a developer needs.
BUILD_DIR ?= build
NATIVE_BINARY := $(BUILD_DIR)/native/norvane

.PHONY: deps build web native run test print-binary clean

deps:
	@scripts/install-deps

web: deps
	@node web/build.mjs --out $(BUILD_DIR)/web

native: web
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNORVANE_WEB_DIR=$(abspath $(BUILD_DIR)/web) >/dev/null
	@cmake --build $(BUILD_DIR)

build: native

run: build
	@scripts/run

test: build
	@scripts/test

print-binary:
	@echo $(abspath $(NATIVE_BINARY))

clean:
	rm -rf $(BUILD_DIR)
