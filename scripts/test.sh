#!/bin/sh
# Builds the project and runs every test: the plain suite (build/), the
# whole suite again under AddressSanitizer + UndefinedBehaviorSanitizer with
# short runs of the fuzz targets (build-asan/), and the tests labelled
# "threads" under ThreadSanitizer (build-tsan/). Any sanitizer report fails
# its test, so fails this script.
set -eu
cd "$(dirname "$0")/.."
scripts/build.sh
scripts/sanitizers.sh
jobs="$(nproc)"
# Reports abort the program (halt_on_error); leaks are reported at exit.
# The suppressions file names the only leaks allowed, each with its reason.
export ASAN_OPTIONS="halt_on_error=1:abort_on_error=1:detect_leaks=1:strict_string_checks=1:detect_stack_use_after_return=1"
export LSAN_OPTIONS="suppressions=$(pwd)/scripts/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS="halt_on_error=1:abort_on_error=1:print_stacktrace=1"
export TSAN_OPTIONS="halt_on_error=1:abort_on_error=1:second_deadlock_stack=1"
status=0
ctest --test-dir build --output-on-failure -j "$jobs" || status=1
ctest --test-dir build-asan --output-on-failure -j "$jobs" || status=1
ctest --test-dir build-tsan --output-on-failure -j "$jobs" -L threads --no-tests=error || status=1
exit $status
