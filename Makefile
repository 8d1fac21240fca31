# Set-up and everyday commands; see README.md.
BUILD_RELEASE := build/release
BUILD_TEST    := build/test
JOBS          ?= $(shell nproc)

.PHONY: build test run deps clean

deps:
	@bash tools/install_deps.sh

build: deps
	cmake -S . -B $(BUILD_RELEASE) -G Ninja -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_RELEASE) -j $(JOBS)

test: deps
	cmake -S . -B $(BUILD_TEST) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DETIQUETEUR_SANITIZE=ON -DETIQUETEUR_TESTS=ON
	cmake --build $(BUILD_TEST) -j $(JOBS)
	cd $(BUILD_TEST) && ctest --output-on-failure -j $(JOBS)

run: build
	cd src_plus && ../$(BUILD_RELEASE)/etiqueteur

clean:
	rm -rf build
