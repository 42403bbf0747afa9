#!/usr/bin/env bash
# Installs with apt-get what the build and the tests need, when it is missing, and the web
# page's npm packages exactly as web/package-lock.json gives them.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# g++-11: ZAV.COM is built with it too, to show that another compiler than the reference one
# builds a program that works.
packages=(cmake make g++ g++-11 binutils libgtest-dev python3 python3-unicorn dosbox xvfb xdotool
          ffmpeg clang libclang-rt-dev chromium emscripten)
# Node and npm by package name only where there are none: a Node installed otherwise brings its
# own npm, which Debian's npm package would conflict with.
command -v node >/dev/null || packages+=(nodejs)
command -v npm >/dev/null || packages+=(npm)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" ||
    missing+=("$package")
done

if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "need root or sudo to install: ${missing[*]}" >&2; exit 1; }
    sudo=sudo
  fi
  echo "installing: ${missing[*]}"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq "${missing[@]}" >/dev/null
fi

# npm ci again only when the lock file is newer than the last install from it.
web=$root/web
if [ ! -f "$web/node_modules/.package-lock.json" ] ||
   [ "$web/package-lock.json" -nt "$web/node_modules/.package-lock.json" ]; then
  echo "installing the web page's npm packages (npm ci in web/)"
  (cd "$web" && npm ci --no-audit --no-fund --loglevel=error)
fi
