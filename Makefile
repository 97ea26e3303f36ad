# The two everyday commands: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=

# `make test SANITIZE=address,undefined`: the same build and suite with these sanitizers, in a
# build folder of its own so that it never mixes with the everyday one.
SANITIZE ?=
ifneq ($(SANITIZE),)
BUILD_DIR := $(BUILD_DIR)-sanitize
override CMAKE_FLAGS += -DMAROVINE_SANITIZE=$(SANITIZE)
# Leaks are not checked: a task whose answer never comes (a step that hangs on purpose in a test,
# a worker gone before its answer reached the owner) keeps its coroutine frame until exit.
export ASAN_OPTIONS ?= detect_leaks=0:strict_init_order=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS ?= print_stacktrace=1
endif

.PHONY: run test bench build configure deps clean install-desktop format format-check tidy

run: build
	./$(BUILD_DIR)/bin/Marovine $(ARGS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j $(JOBS)

bench: deps
	cmake -S . -B $(BUILD_DIR)-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DMAROVINE_BUILD_TESTS=OFF -DMAROVINE_BUILD_BENCH=ON $(CMAKE_FLAGS)
	cmake --build $(BUILD_DIR)-bench -j $(JOBS) --target bench

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja $(CMAKE_FLAGS)

deps:
	scripts/install-deps

# Formatting is checked by CI; `make format` rewrites the tracked C++ files in place.
format-check: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format --dry-run --Werror

format: deps
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# The bugprone and performance checks of .clang-tidy over the project's own sources, as the
# build compiles them (build/compile_commands.json; generated sources are left out).
tidy: configure
	run-clang-tidy -quiet -p $(BUILD_DIR) -j $(JOBS) '^$(CURDIR)/(src|tests|tools|bench)/.*\.cpp$$'

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-bench $(BUILD_DIR)-sanitize

# Registers this build as the handler of marovine:// links for the current user. Run it by hand:
# it changes the desktop's default handler for the scheme.
APPLICATIONS_DIR ?= $(HOME)/.local/share/applications
install-desktop: build
	mkdir -p $(APPLICATIONS_DIR)
	sed 's|^Exec=Marovine |Exec=$(abspath $(BUILD_DIR))/bin/Marovine |' assets/desktop/marovine.desktop > $(APPLICATIONS_DIR)/marovine.desktop
	-update-desktop-database $(APPLICATIONS_DIR)
	xdg-mime default marovine.desktop x-scheme-handler/marovine
