#!/usr/bin/env bash
# Parses one generated stats file of at least 64 MiB with our parser and with lua5.4's
# dofile, and measures our parser's peak memory, all in one run. $1 is the release build.
set -euo pipefail
build=${1:?usage: bench/parse.sh <release build folder>}
tool="$build/bench/parse/savedvars-parse-bench"
[ -x "$tool" ] || { echo "missing $tool: build the release preset first"; exit 1; }
command -v lua5.4 >/dev/null || { echo "lua5.4 is missing: run ./dev setup"; exit 1; }

min_bytes=$((64 * 1024 * 1024))
cache="$build/bench-cache"
file="$cache/stats-64mib.lua"
mkdir -p "$cache"
if [ ! -s "$file" ] || [ "$(stat -c %s "$file")" -lt "$min_bytes" ]; then
    echo "generating $file"
    "$tool" generate "$file.tmp" "$min_bytes"
    mv "$file.tmp" "$file"
fi
bytes=$(stat -c %s "$file")

runs=3
# Process CPU time of dofile, the same clock as ours; best of the runs.
lua_seconds=$(BENCH_FILE="$file" lua5.4 -e "
    local path = os.getenv('BENCH_FILE')
    local best
    for _ = 1, $runs do
        collectgarbage('collect')
        local start = os.clock()
        dofile(path)
        local seconds = os.clock() - start
        OrvaneStatsCharDB = nil
        if not best or seconds < best then best = seconds end
    end
    io.write(string.format('%.6f', best))")
our_seconds=$("$tool" time "$file" "$runs")
peak_bytes=$("$tool" memory "$file")

awk -v bytes="$bytes" -v lua="$lua_seconds" -v ours="$our_seconds" -v peak="$peak_bytes" 'BEGIN {
    printf "file                      %.1f MiB\n", bytes / 1048576
    printf "lua5.4 dofile (CPU)       %.3f s\n", lua
    printf "savedvars read+parse (CPU) %.3f s\n", ours
    printf "peak resident growth      %.1f MiB (file buffer included)\n", peak / 1048576
    printf "ratio parse-speedup-vs-lua %.2f\n", lua / ours
    printf "ratio parse-peak-memory-per-byte %.2f\n", peak / bytes
}'
