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
echo "== the model database: the media list, and the A4 page-setup commands (plain paper, quality 2)"
"$vxhost" query drv 4110
"$vxhost" query drv 4121 -p 28=9 -p 5=1 -p 8=2
echo "== calibration of the bundled table file (cyan +3, black -3)"
"$vxhost" calibrate -a C=3,K=-3 --work-dir "$out/work"
echo "== the test chart, printed and decoded back"
"$vxhost" testchart "$out/testchart.png"
"$vxhost" print "$out/testchart.png" -o "$out/testchart.prn" --work-dir "$out/work"
"$vxhost" decode --quiet "$out/testchart.prn" --png "$out/testchart-preview.png"
echo "sample: $out/testchart.prn and its preview $out/testchart-preview.png"
