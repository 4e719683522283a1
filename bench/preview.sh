#!/usr/bin/env bash
# Times the "preview" command over a generated game folder of 30 saved-variables files
# (about 300 MB, all three sources) against parsing the same files one after the other,
# in one run. $1 is the release build.
set -euo pipefail
build=${1:?usage: bench/preview.sh <release build folder>}
tool="$build/bench/preview/uploader-preview-bench"
[ -x "$tool" ] || { echo "missing $tool: build the release preset first"; exit 1; }
mkdir -p "$build/bench-cache"
"$tool" "$build/bench-cache/preview-game"
