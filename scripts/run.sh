#!/bin/sh
# Builds the project and runs the main job: the service kzsimd on the
# embedded management database of a demo home in ./var.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
if [ ! -x build/bin/kzsimd ]; then
  echo "run: the build made no build/bin/kzsimd" >&2
  exit 1
fi
exec build/bin/kzsimd --home ./var --instance Instance001 "$@"
