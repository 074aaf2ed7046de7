#!/usr/bin/env bash
# Installs what is missing, builds the optimised configuration (with profile feedback for the
# emulated machine: scripts/build_release.sh) and starts the emulator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

build="$root/build"
bash "$root/scripts/build_release.sh" "$build"

exec "$build/frontend/QuelvanSDL" "$@"
