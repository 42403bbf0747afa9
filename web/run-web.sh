#!/usr/bin/env bash
# Builds the page into build/web and serves it on 127.0.0.1 (default port 8086).
#   web/run-web.sh [--port N]
# ZAV_BUILD_DIR names the build folder (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZAV_BUILD_DIR:-$root/build}

command -v node >/dev/null || { echo "run-web: node missing (tools/install-deps.sh installs it)" >&2; exit 2; }
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! log=$(cmake --build "$build" --target zav_web -j2 2>&1); then
  echo "$log" >&2
  exit 2
fi
if [ ! -f "$build/web/index.html" ]; then
  echo "$log" | grep -E '^-- web:' >&2 || true
  exit 2
fi
echo "The page is in $build/web: copy that folder to any static web host to publish it."
exec node "$root/web/serve.mjs" "$build/web" "$@"
