#!/usr/bin/env bash
# Builds the project and runs the main job on its bundled sample: draws the
# test chart, prints it into the printer's command stream, and decodes the
# stream back into a preview picture beside it.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$root/build"
bash "$root/scripts/build.sh" "$build"
out="$root/sample-out"
mkdir -p "$out"
vxhost="$build/tools/vxhost/vxhost"
"$vxhost" testchart "$out/testchart.png"
"$vxhost" print "$out/testchart.png" -o "$out/testchart.prn" --work-dir "$out/work"
"$vxhost" decode --quiet "$out/testchart.prn" --png "$out/testchart-preview.png"
echo "sample: $out/testchart.prn and its preview $out/testchart-preview.png"
