#!/bin/sh
# Configures (once) and builds the project into ./build.
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh
generator=""
command -v ninja >/dev/null 2>&1 && generator="-G Ninja"
if [ ! -f build/CMakeCache.txt ]; then
  # shellcheck disable=SC2086
  cmake -S . -B build $generator -DKZ_WERROR=ON >/dev/null
fi
cmake --build build -j "$(nproc)"
