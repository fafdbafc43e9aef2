#!/bin/sh
# Installs the Debian packages the build and the tests need, when any is missing.
# Idempotent and quiet when everything is already there. clang and its run-time
# libraries build the sanitized trees and the fuzz targets (scripts/test.sh).
set -eu
pkgs="cmake g++ make ninja-build pkg-config sqlite3 libsqlite3-dev uuid-dev libboost-dev libxerces-c-dev
      libssl-dev libcli11-dev libgtest-dev libgmock-dev libbenchmark-dev
      clang-14 libclang-rt-14-dev"
missing=""
for p in $pkgs; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing="$missing $p"
done
[ -z "$missing" ] && exit 0
if [ "$(id -u)" -ne 0 ]; then
  echo "install-deps: missing packages:$missing (run as root to install them)" >&2
  exit 1
fi
export DEBIAN_FRONTEND=noninteractive
apt-get update -qq >/dev/null
# shellcheck disable=SC2086
apt-get install -y -qq --no-install-recommends $missing >/dev/null
