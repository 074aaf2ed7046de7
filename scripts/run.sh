#!/usr/bin/env bash
# Installs what is missing, builds the optimised configuration (laid out after linking where the
# post-link optimiser is installed: scripts/build_release.sh) and starts the emulator.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
bash "$root/scripts/setup.sh"

build="$root/build"
bash "$root/scripts/build_release.sh" "$build"

exec "$build/frontend/QuelvanSDL" "$@"
