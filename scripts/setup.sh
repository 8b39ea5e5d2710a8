#!/usr/bin/env bash
# Installs everything the build and the tests need on a Debian 12 machine.
# Idempotent: when every package is present it only checks and returns.
set -euo pipefail
cd "$(dirname "$0")/.."

mapfile -t packages < <(grep -v '^\s*#' scripts/apt-packages.txt | grep -v '^\s*$')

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
  # npm ci wipes node_modules; skip it when the installed tree matches the lock file.
  if ! cmp -s package-lock.json node_modules/.package-lock.json 2>/dev/null \
     && ! [[ node_modules/.folioxen-lock -nt package-lock.json ]]; then
    npm ci --no-audit --no-fund
    touch node_modules/.folioxen-lock
  fi
fi
