# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD ?= build
ASAN_BUILD ?= build-asan
CTEST_FLAGS ?= --output-on-failure --timeout 600
REGISTRY = $(abspath $(BUILD))/registry.reg

PREFIX ?= /usr/local

.PHONY: all deps configure build build-tools build-asan test run install clean

all: build

deps:
	@./scripts/install-deps.sh

configure: deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# What `make run` needs: the module and the two tools, not the tests.
build-tools: configure
	cmake --build $(BUILD) -j $(JOBS) --target vtlqro vtlqro-probe vtlqro-regsvr

build-asan: deps
	cmake -S . -B $(ASAN_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DCMAKE_CXX_FLAGS_DEBUG="-O1 -g" -DVTLQRO_SANITIZE=ON -DVTLQRO_BENCH=OFF
	cmake --build $(ASAN_BUILD) -j $(JOBS)

test: build build-asan
	ctest --test-dir $(BUILD) -j $(JOBS) $(CTEST_FLAGS)
	ctest --test-dir $(ASAN_BUILD) -j $(JOBS) $(CTEST_FLAGS)

# FILE=path inspects one file (or folder, or drive letter); without it the
# bundled samples are inspected.
run: build-tools
	VTLQRO_REGISTRY=$(REGISTRY) $(BUILD)/tools/vtlqro-regsvr $(abspath $(BUILD))/src/libvtlqro.so
	VTLQRO_REGISTRY=$(REGISTRY) $(BUILD)/tools/vtlqro-probe $(if $(FILE),"$(FILE)",$(sort $(filter-out %.sh,$(wildcard samples/*.*))) || true)

# PREFIX=folder installs there (DESTDIR=stage prepends a staging folder).
install: build
	cmake --install $(BUILD) --prefix "$(PREFIX)"

clean:
	rm -rf $(BUILD) $(ASAN_BUILD)
