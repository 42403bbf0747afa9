#!/usr/bin/env bash
# Builds ZAV.COM and runs it in DOSBox on a text file (default: the bundled examples/zav.nfo).
#   ./run.sh [TEXT] [--out DIR]
# With a display the DOSBox window opens; without one the program runs under Xvfb with a short
# scripted browse and a recording (screenshots, WAV, raw OPL capture, an MP4 video) goes to DIR
# (default ./zav-recording), beside what is there: only an earlier recording of its own is replaced,
# and a file of yours under a name it needs makes it refuse (exit code 2) before it has started.
# Exits with the program's exit code. A text goes over as DOS would show it (UTF-8 in code page
# 437, LF-only line ends as CR LF, tabs expanded); the command says what it did, and what of the
# text ZAV will not show.
#   ./run.sh --web [--port N]
# Builds the web page instead (build/web) and serves it on 127.0.0.1, printing the address.
set -euo pipefail
root=$(cd "$(dirname "$0")" && pwd)
"$root/tools/install-deps.sh"
if [ "${1:-}" = "--web" ]; then
  exec "$root/web/run-web.sh" "${@:2}"
fi
exec "$root/tools/dosbox/run-dosbox.sh" "$@"   # paths given are taken from where you are
