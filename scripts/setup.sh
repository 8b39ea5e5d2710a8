#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Idempotent: when every package is present it only checks and returns.
#
#   scripts/setup.sh         what the program's build needs
#   scripts/setup.sh --test  that, and what only the tests and benchmarks use
set -euo pipefail
cd "$(dirname "$0")/.."

lists=(scripts/apt-packages.txt)
if [[ "${1:-}" == "--test" ]]; then lists+=(scripts/apt-test-packages.txt); fi
mapfile -t packages < <(cat "${lists[@]}" | grep -v '^\s*#' | grep -v '^\s*$')

missing=()
for package in "${packages[@]}"; do
  status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
  [[ "$status" == "install ok installed" ]] || missing+=("$package")
done
# Node.js ships with some images; install Debian's only where none is present.
if ! command -v node >/dev/null 2>&1; then missing+=(nodejs npm); fi

if ((${#missing[@]} > 0)); then
  sudo=""
  [[ $(id -u) -eq 0 ]] || sudo="sudo"
  export DEBIAN_FRONTEND=noninteractive
  $sudo apt-get update
  $sudo apt-get install -y --no-install-recommends "${missing[@]}"
fi

if [[ -f package-lock.json ]]; then
  # The page's build tools need Node 20.19 or later; Debian 12's own nodejs is 18.
  if ! node -e 'const [major, minor] = process.versions.node.split(".").map(Number);
                process.exit(major > 20 || (major === 20 && minor >= 19) ? 0 : 1)'; then
    echo "setup: the page needs Node.js 20.19 or later; found $(node --version)" >&2
    exit 1
  fi
  # npm ci wipes node_modules; run it only when the lock file changed since
  # the last install.
  lock_hash=$(sha256sum package-lock.json | cut -d' ' -f1)
  if [[ "$(cat node_modules/.folioxen-lock 2>/dev/null)" != "$lock_hash" ]]; then
    npm ci --no-audit --no-fund
    echo "$lock_hash" > node_modules/.folioxen-lock
  fi
fi
