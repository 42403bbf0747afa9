#!/usr/bin/env bash
# Builds ZAV.COM and runs it in DOSBox on a text file (default: the bundled examples/zav.nfo).
#   ./run.sh [TEXT] [--out DIR]
# With a display the DOSBox window opens; without one the program runs under Xvfb with a short
# scripted browse and a recording (screenshots, WAV, raw OPL capture) goes to DIR
# (default ./zav-recording). Exits with the program's exit code.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/install-deps.sh"
exec "$root/tools/dosbox/run-dosbox.sh" "$@"   # paths given are taken from where you are
