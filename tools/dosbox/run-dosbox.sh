#!/usr/bin/env bash
# Runs ZAV.COM in DOSBox on a text file (default: the bundled examples/zav.nfo).
#   tools/dosbox/run-dosbox.sh [TEXT] [--out DIR]
# With a display, the DOSBox window opens and the program is yours to browse. Without one (no
# DISPLAY), the same runs under Xvfb with a short scripted browse, and screenshots, the audio as
# WAV, the raw OPL capture and a video of the run (MP4) go to DIR (default ./zav-recording),
# beside what is there (only an earlier recording of its own is replaced). Exits with the
# program's exit code. ZAV_BUILD_DIR names the build folder (default: build).
set -euo pipefail
root=$(cd "$(dirname "$0")/../.." && pwd)
build=${ZAV_BUILD_DIR:-$root/build}

tools=(dosbox:dosbox python3:python3)
[ -z "${DISPLAY:-}" ] && tools+=(Xvfb:xvfb xdotool:xdotool ffmpeg:ffmpeg)
missing=() packages=()
for entry in "${tools[@]}"; do
  command -v "${entry%%:*}" >/dev/null || { missing+=("${entry%%:*}"); packages+=("${entry##*:}"); }
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "run-dosbox: missing ${missing[*]}. Install with: sudo apt-get install -y ${packages[*]}" >&2
  exit 2
fi

# Build (or bring up to date) ZAV.COM; quiet unless it fails.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
fi
if ! log=$(cmake --build "$build" --target zav_com -j"$(nproc)" 2>&1); then
  echo "$log" >&2
  exit 2
fi
echo "$log" | grep -E '^-- ZAV.COM' || true

exec python3 "$root/tools/dosbox/zav_dosbox.py" run --build "$build" "$@"
