#!/usr/bin/env bash
# Builds the desktop program and starts it. A first build configures
# build/release without the tests (no GoogleTest, no Xvfb needed); a folder
# scripts/test.sh configured keeps its settings, and only the program is built.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
export PATH="$PWD/.tools/node/bin:$PATH"  # the Node.js setup.sh may have fetched
if [[ ! -f build/release/CMakeCache.txt ]]; then
  cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
fi
cmake --build build/release -j "$(nproc)" --target folioxen-studio
exec build/release/apps/desktop/host/folioxen-studio
