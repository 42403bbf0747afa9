#!/usr/bin/env bash
# Builds ZAV and runs it on a text file (default: the bundled examples/zav.nfo).
set -euo pipefail
cd "$(dirname "$0")"
text="${1:-examples/zav.nfo}"
tools/install-deps.sh
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$(nproc)" >/dev/null
folder=$(mktemp -d)
trap 'rm -rf "$folder"' EXIT
cp "$text" "$folder/zav.nfo"
build/zav-sim --dir "$folder" --keys examples/browse.keys --report
