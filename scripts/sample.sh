#!/usr/bin/env bash
# Builds the project and runs the main job on its bundled sample.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
bash "$root/scripts/build.sh" "$build"
out="$root/sample-out"
mkdir -p "$out"
"$build/tools/vxsample/vxsample" "$out"
