#!/bin/sh
# Configures (once) and builds the sanitized trees, with clang:
#   build-asan  AddressSanitizer + UndefinedBehaviorSanitizer: the libraries,
#               kzsimd, the whole test suite and the fuzz targets (fuzz/);
#   build-tsan  ThreadSanitizer: what the tests labelled "threads" need.
# Neither builds the benchmarks. Warnings are the plain build's business
# (scripts/build.sh, -Werror with g++); clang's extra ones are not fatal here.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
jobs="$(nproc)"
configure() {
  dir=$1
  shift
  if [ ! -f "$dir/CMakeCache.txt" ]; then
    CC=clang-14 CXX=clang++-14 cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DKZ_BUILD_BENCH=OFF "$@" >/dev/null
  fi
}
configure build-asan -DKZ_SANITIZE=address,undefined -DKZ_BUILD_FUZZ=ON
configure build-tsan -DKZ_SANITIZE=thread
cmake --build build-asan -j "$jobs"
cmake --build build-tsan -j "$jobs" --target kz_tests
