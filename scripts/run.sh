#!/usr/bin/env bash
# Builds everything and starts the desktop program.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build/release -j "$(nproc)"
if [[ -x build/release/apps/desktop/host/folioxen-studio ]]; then
  exec build/release/apps/desktop/host/folioxen-studio
fi
echo "Built the engine; the desktop program is not part of this build yet."
