# Quick start: `make run` (the utility with the simulated lock) and `make test`.
.PHONY: all setup build build-x64 build-x86 build-fuzzer build-pty-lock build-qemu-fix run test bench soak fuzz docs dist \
        check-reproducible check-package clean

CMAKE_GEN := -G Ninja -DCMAKE_BUILD_TYPE=Release

all: build

setup:
	@scripts/setup

build: build-x86 build-x64

build-x64: setup build-fuzzer build-pty-lock
	cmake -S . -B build/x64 $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-x86_64.cmake \
	  -DQT52804_FUZZER=$(CURDIR)/build/native/fuzz_key_file_decoder \
	  -DQT52804_PTY_LOCK=$(CURDIR)/build/native-pty/pty_lock -DQT52804_X86_DIST=$(CURDIR)/dist/x86 \
	  -DQT52804_X86_BUILD=$(CURDIR)/build/x86
	cmake --build build/x64
	rm -rf dist/x64 && cmake --install build/x64 --prefix dist/x64 >/dev/null

build-x86: setup build-qemu-fix
	cmake -S . -B build/x86 $(CMAKE_GEN) -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-i686.cmake -DQT52804_TESTS=OFF
	cmake --build build/x86
	rm -rf dist/x86 && cmake --install build/x86 --prefix dist/x86 >/dev/null

# The key-file decoder fuzzer runs natively (clang, libFuzzer, sanitizers).
build-fuzzer: setup
	cmake -S tests/fuzz -B build/native $(CMAKE_GEN) -DCMAKE_CXX_COMPILER=clang++
	cmake --build build/native

# The lock on a pseudo-terminal that the bridge's tests talk to runs natively (g++).
build-pty-lock: setup
	cmake -S tests/pty_lock -B build/native-pty $(CMAKE_GEN) -DCMAKE_CXX_COMPILER=g++
	cmake --build build/native-pty

# Where QEMU runs 32-bit programs, scripts/wine-run preloads this into every
# 32-bit Wine process (tests/qemu/README.md); built for i386, and empty for
# x86_64 so that 64-bit processes find a library of their own under $$LIB.
QEMU_FIX := build/qemu/lib
build-qemu-fix: setup
	@mkdir -p $(QEMU_FIX)/i386-linux-gnu $(QEMU_FIX)/x86_64-linux-gnu
	gcc -m32 -O2 -fPIC -fno-stack-protector -shared -nostdlib -Wall -Werror \
	  -o $(QEMU_FIX)/i386-linux-gnu/qt52804-thread-selectors.so tests/qemu/thread_selectors.c
	gcc -O2 -fPIC -shared -nostdlib -x c -o $(QEMU_FIX)/x86_64-linux-gnu/qt52804-thread-selectors.so /dev/null

run: build
	scripts/run-demo

# The user guide with the program's screenshots (build/docs/instrukcja.html).
docs: build-x64
	scripts/make-docs

# The release packages and installer in dist/, named with the version in VERSION.
dist: build docs
	scripts/make-dist

# The tests check the packages too (unpacked and run, installed and removed):
# the release of a plain make dist, unsigned and naming no support address,
# whatever the environment or the command line says (tests/release makes a
# signed release of its own, elsewhere).
RELEASE_SETTINGS := QT52804_SIGN_PKCS12 QT52804_SIGN_PASSWORD_FILE QT52804_SIGN_TIMESTAMP_URL QT52804_SUPPORT_ADDRESS
test: build docs
	env $(addprefix -u ,$(RELEASE_SETTINGS)) scripts/make-dist
	scripts/run-tests

# Two make dist runs in two fresh clones of HEAD, compared byte for byte.
check-reproducible: setup
	scripts/check-reproducible

# The Linux package installed into a fresh Debian root and started there
# (debootstrap, apt-get; needs root and the network; some minutes):
# DEBIAN=trixie (Debian 13, the default) or DEBIAN=bookworm (Debian 12).
DEBIAN ?= trixie
check-package: dist
	DEBIAN=$(DEBIAN) scripts/check-package

bench: build
	scripts/run-tests --bench

# A day's work in one run: SOAK_CYCLES (1000) cycles with faults, seed SOAK_SEED.
soak: build
	scripts/run-tests --soak

fuzz: build-fuzzer
	build/native/fuzz_key_file_decoder -max_total_time=$${FUZZ_SECONDS:-600} -max_len=2048 build/native/corpus

clean:
	rm -rf build dist
