#!/usr/bin/env bash
# Sets up what is missing, builds everything with AddressSanitizer and
# UndefinedBehaviorSanitizer, runs every test, then runs every fuzz target
# for ZELVORA_FUZZ_SECONDS (default 30; 0 leaves them out).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh
cmake --preset asan
cmake --build --preset asan
ctest --preset asan "$@"

fuzzSeconds=${ZELVORA_FUZZ_SECONDS:-30}
if [ "$fuzzSeconds" -gt 0 ]; then
    scripts/fuzz.sh "$fuzzSeconds"
fi
