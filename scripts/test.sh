#!/usr/bin/env bash
# Builds everything and runs every test: the engine's tests twice (once more
# under AddressSanitizer and UndefinedBehaviorSanitizer), then the page's.
# Both builds treat a compiler warning as an error.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh --test
export PATH="$PWD/.tools/node/bin:$PATH"  # the Node.js setup.sh may have fetched

jobs=$(nproc)
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBUILD_TESTING=ON -DFOLIOXEN_WARNINGS_AS_ERRORS=ON
cmake --build build/release -j "$jobs"

cmake -S . -B build/sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DFOLIOXEN_SANITIZE=ON -DFOLIOXEN_ENGINE_ONLY=ON \
  -DBUILD_TESTING=ON -DFOLIOXEN_WARNINGS_AS_ERRORS=ON
cmake --build build/sanitize -j "$jobs"
echo "== engine tests under AddressSanitizer and UndefinedBehaviorSanitizer"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/sanitize --output-on-failure --no-tests=error -j "$jobs"

echo "== page tests"
npm test --silent

echo "== all tests"
ctest --test-dir build/release --output-on-failure --no-tests=error -j "$jobs"
