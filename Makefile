# nep: two CMake trees, the native host tree and the mingw-w64 i686 cross
# tree whose programs run under Wine. `make test` and `make demo` install
# what is missing first.

BUILD      ?= build
NATIVE     := $(BUILD)/native
ASAN       := $(BUILD)/asan
CROSS      := $(BUILD)/win32
FUZZ       := $(BUILD)/fuzz
JOBS       ?= $(shell nproc)
CMAKE_GEN  := -G "Unix Makefiles"

.PHONY: all setup native asan cross fuzz-build fuzz test test-native test-asan test-win \
        test-fuzz demo bench mutants install deb clean

all: native cross

setup:
	@bash scripts/setup.sh

$(NATIVE)/Makefile: | setup
	cmake -S . -B $(NATIVE) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release

$(ASAN)/Makefile: | setup
	cmake -S . -B $(ASAN) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Debug -DNEP_SANITIZE=ON

# The cross tree packs the example and other installers with the native
# tree's nep-pack: it is configured once the native tree is, so that it
# finds that tree (and makes the same targets on every run).
$(CROSS)/Makefile: | setup $(NATIVE)/Makefile
	cmake -S . -B $(CROSS) $(CMAKE_GEN) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-i686.cmake

# Fuzz targets: their own tree of the product's portable libraries, built
# with clang and libFuzzer (docs/fuzzing.md).
$(FUZZ)/Makefile: | setup
	CC=clang-14 CXX=clang++-14 cmake -S . -B $(FUZZ) $(CMAKE_GEN) \
	  -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNEP_FUZZ=ON

native: setup $(NATIVE)/Makefile
	cmake --build $(NATIVE) -j $(JOBS)

asan: setup $(ASAN)/Makefile
	cmake --build $(ASAN) -j $(JOBS)

# After the native tree: the cross tree's packing steps build and run its
# nep-pack, and two builds of one tree at once would race.
cross: setup $(CROSS)/Makefile native
	cmake --build $(CROSS) -j $(JOBS)

test-native: native
	cd $(NATIVE) && ctest --output-on-failure -j $(JOBS)

test-asan: asan
	cd $(ASAN) && ASAN_OPTIONS=allocator_may_return_null=1:detect_leaks=1 \
	  UBSAN_OPTIONS=print_stacktrace=1 ctest --output-on-failure -j $(JOBS)

# Wine tests share one virtual display, one private prefix and one Wine
# server, started before the test programs are listed.
WINE_RUN   := cmake/wine-run.sh $(abspath $(CROSS))/wine

test-win: cross native
	bash scripts/with-display.sh sh -c '$(WINE_RUN) --start && \
	  (cd $(CROSS) && ctest --output-on-failure -j $(JOBS)); status=$$?; \
	  $(WINE_RUN) --stop; exit $$status'

fuzz-build: setup $(FUZZ)/Makefile
	cmake --build $(FUZZ) -j $(JOBS)

# A short run of every target from the seed corpus, fixed seed and run
# count; a finding fails the test.
test-fuzz: fuzz-build
	bash tests/fuzz/run.sh smoke $(abspath $(FUZZ))

# Long runs, every target in parallel: FUZZ_RUNS executions each (default
# 10 million) or FUZZ_TIME seconds.
fuzz: fuzz-build
	bash tests/fuzz/run.sh long $(abspath $(FUZZ))

test: test-native test-asan test-win test-fuzz

# The example installer: hello.exe cross-built (target hello of the cross
# tree), packed by nep-pack with the stub and the uninstaller of the cross
# tree, then started
# under Wine (run-demo.sh: a private prefix; without a display, a virtual
# one and a screenshot in build/demo/hello-setup.png).
HELLO      := examples/hello
DEMO       := $(BUILD)/hello-setup.exe

demo: setup $(NATIVE)/Makefile $(CROSS)/Makefile
	cmake --build $(NATIVE) -j $(JOBS) --target nep-pack
	cmake --build $(CROSS) -j $(JOBS) --target nep-stub nep-uninstall hello
	@mkdir -p $(HELLO)/build
	cp $(CROSS)/examples/hello/hello.exe $(HELLO)/build/hello.exe
	$(NATIVE)/tools/pack/nep-pack build $(HELLO)/nep.toml -o $(DEMO)
	sh $(HELLO)/run-demo.sh $(DEMO) $(BUILD)/demo

# Benchmarks against NSIS and the machine's limits (docs/benchmarks.md):
# one run on every core, one pinned to two cores, then the page. Not part
# of `make test`. BENCH_ARGS passes options to bench/bench.py, e.g.
# --runs 9, --size MB, --big-size 0 (skips the large payload, which the
# pinned run always skips).
BENCH_ARGS ?=

bench: setup $(NATIVE)/Makefile $(CROSS)/Makefile
	cmake --build $(NATIVE) -j $(JOBS) --target nep-pack nep_bench_limits
	cmake --build $(CROSS) -j $(JOBS) --target nep-stub nep-uninstall nep_bench_driver nep_bench_trivial nep_bench_dialog
	bash scripts/with-display.sh python3 bench/bench.py $(NATIVE) $(CROSS) $(BUILD)/bench \
	  --label all $(BENCH_ARGS)
	bash scripts/with-display.sh taskset -c 0,1 python3 bench/bench.py $(NATIVE) $(CROSS) \
	  $(BUILD)/bench --label 2cores $(BENCH_ARGS) --big-size 0
	python3 bench/report.py $(BUILD)/bench docs/benchmarks.md

# Fault injection (docs/testing.md): one slip at a time in the installer,
# the reader and the uninstaller (not the package writer and the resource
# injector: pe_image, pe_resource_tree, pe_section, pe_resources), each judged by the tests of its area in
# copies of the checkout below $(BUILD)/mutants (the checkout itself is
# never changed); the survivors are listed in $(BUILD)/mutants/survivors.txt.
# Not part of `make test`. MUTANTS_ARGS passes options to scripts/mutants.py,
# e.g. --sample 10, --match REGEX, --resume, --test-jobs 2.
MUTANT_PATHS   ?= src/common src/shell src/ui src/install src/package src/uninstall
MUTANTS_SKIP   ?= package_writer|pe_(image|resource|section)
MUTANTS_JOBS   ?= 4
MUTANTS_ARGS   ?=

mutants: setup
	bash scripts/with-display.sh python3 scripts/mutants.py -j $(MUTANTS_JOBS) \
	  --build-root $(abspath $(BUILD))/mutants --exclude '$(MUTANTS_SKIP)' $(MUTANTS_ARGS) \
	  $(MUTANT_PATHS)

# Installs nep-pack, the stub and the uninstaller, the schema, the manual
# pages, the docs and the bash completion below PREFIX (cmake/install.cmake),
# staged below DESTDIR when it is set, as the GNU conventions say.
PREFIX     ?= /usr/local
DESTDIR    ?=

install: native cross
	DESTDIR='$(DESTDIR)' cmake --install $(NATIVE) --prefix '$(PREFIX)'
	DESTDIR='$(DESTDIR)' cmake --install $(CROSS) --prefix '$(PREFIX)'

# The same files as a Debian package, $(BUILD)/deb/nep_<version>_<arch>.deb,
# checked by lintian (installed first, with dpkg-dev: scripts/setup.sh deb).
deb: native cross
	@bash scripts/setup.sh deb
	bash scripts/make_deb.sh $(NATIVE) $(CROSS) $(BUILD)/deb --lintian

clean:
	rm -rf $(BUILD)
