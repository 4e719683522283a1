#!/usr/bin/env bash
# Upload compression: serialising and gzipping an 8 MiB stats payload against gzip -6.
# $1: the release build folder.
set -euo pipefail
build=${1:?release build folder}
cmake --build "$build" --target bench-gzip >/dev/null
"$build/bench/gzip/bench-gzip" "${BENCH_GZIP_RUNS:-7}"
