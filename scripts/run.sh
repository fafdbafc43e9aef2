#!/bin/sh
# Builds the project and runs the main job: the service kzsimd on the
# embedded management database of a demo home in ./var.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
if [ ! -x build/bin/kzsimd ]; then
  echo "run: the service kzsimd is not built yet; the libraries are in build/lib" >&2
  exit 0
fi
exec build/bin/kzsimd --home ./var --instance Instance001 "$@"
