# The two entry points: `make run` and `make test`. Both install what is missing first.
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
GENERATOR := Ninja
# ccache hits across clones and worktrees: paths are hashed relative to the tree.
export CCACHE_BASEDIR ?= $(CURDIR)
export CCACHE_NOHASHDIR ?= true

# Where `make install` puts Norvella: per user, no root needed.
PREFIX ?= $(HOME)/.local

.PHONY: run test test-sanitize build deps configure bench fuzz clean install uninstall package

deps:
	@bash scripts/install-deps.sh

configure: deps
	@test -f $(BUILD_DIR)/build.ninja || cmake -S . -B $(BUILD_DIR) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release

build: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS)

run: build
	@$(BUILD_DIR)/bin/norvella

# Builds everything (tests, benchmarks, tools, fuzz targets), then runs CTest
# with the services the tests need (Xvfb, PulseAudio, a D-Bus session with an
# unlocked keyring) started for the run and stopped after it: the tests in
# parallel, then the real-time ones alone (scripts/run-tests.sh). Fails at
# once when a service does not start.
test: build
	@bash scripts/with-test-services.sh bash scripts/run-tests.sh $(BUILD_DIR) $(JOBS)

# The unit, gl and x11 tests built with AddressSanitizer and
# UndefinedBehaviorSanitizer in their own tree. Several times slower than
# `make test`, so neither it nor CI runs this. Leaks that belong to the
# system's libraries are suppressed in scripts/lsan.supp, their other reports
# in scripts/asan.supp.
SANITIZE_DIR ?= build-sanitize
test-sanitize: deps
	@test -f $(SANITIZE_DIR)/build.ninja || cmake -S . -B $(SANITIZE_DIR) -G $(GENERATOR) -DCMAKE_BUILD_TYPE=Release -DNORVELLA_SANITIZE=ON
	@cmake --build $(SANITIZE_DIR) -j $(JOBS) --target norvella_sanitize_tests
	@ASAN_OPTIONS=detect_leaks=1:abort_on_error=0:strict_string_checks=1:suppressions=$(CURDIR)/scripts/asan.supp \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/scripts/lsan.supp:print_suppressions=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  bash scripts/with-test-services.sh ctest --test-dir $(SANITIZE_DIR) -L 'unit|gl|x11' --output-on-failure -j $(JOBS) --timeout 2400

# libFuzzer targets are built with clang in their own tree, build/fuzz, as
# part of the build; `make test` runs each for a few seconds as a smoke check.
fuzz: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target norvella_fuzz

# Installs the application, its desktop entry and icon into $(PREFIX) and makes
# it the user's handler of "norvella:" links; `make uninstall` undoes exactly that.
# The prefix reaches the scripts through the environment, so that no character
# in it can change the shell command.
install uninstall: export NORVELLA_PREFIX = $(PREFIX)
install: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target norvella norvella_icons norvella_package_docs
	@bash packaging/install.sh $(BUILD_DIR) "$$NORVELLA_PREFIX"

uninstall:
	@bash packaging/uninstall.sh "$$NORVELLA_PREFIX"

# A Debian package that installs to /usr, written to $(BUILD_DIR)/packages.
package: configure
	@cmake --build $(BUILD_DIR) -j $(JOBS) --target norvella norvella_icons norvella_package_docs
	@cd $(BUILD_DIR) && cpack -G DEB

bench: build
	@ls $(BUILD_DIR)/bench

clean:
	rm -rf $(BUILD_DIR)
