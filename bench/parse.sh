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

# Each run is a process of its own, ours and lua5.4's alike, so every run loads the file
# into a fresh heap; the best of the runs counts. Times are process CPU time (user and
# system), which is what Lua's os.clock reports. Runs are grouped by program, each group
# after one warm-up run that doesn't count, as hyperfine does: on a virtual machine the
# cost of the pages a process gets depends on what the process before it left behind.
runs=3
lua_time() {
    BENCH_FILE="$file" lua5.4 -e "
        local start = os.clock()
        dofile(os.getenv('BENCH_FILE'))
        io.write(string.format('%.6f', os.clock() - start))"
}
lua_seconds=
lua_time >/dev/null
for _ in $(seq "$runs"); do
    seconds=$(lua_time)
    lua_seconds=$(awk -v a="$seconds" -v b="${lua_seconds:-$seconds}" 'BEGIN { print (a < b ? a : b) }')
done
map_seconds=
parse_seconds=
"$tool" time "$file" >/dev/null
for _ in $(seq "$runs"); do
    read -r map parse < <("$tool" time "$file")
    if [ -z "$parse_seconds" ] || awk -v a="$map" -v b="$parse" -v c="$map_seconds" -v d="$parse_seconds" \
        'BEGIN { exit !(a + b < c + d) }'; then
        map_seconds=$map
        parse_seconds=$parse
    fi
done
peak_bytes=$("$tool" memory "$file")

# dofile reads its file as it goes; ours is mapped first, and the speed-up counts the
# mapping with the parse. Peak memory counts the mapped file's pages.
awk -v bytes="$bytes" -v lua="$lua_seconds" -v map="$map_seconds" -v parse="$parse_seconds" \
    -v peak="$peak_bytes" 'BEGIN {
    printf "file                          %.1f MiB\n", bytes / 1048576
    printf "lua5.4 dofile                 %.3f s CPU\n", lua
    printf "savedvars map file            %.3f s CPU\n", map
    printf "savedvars parse               %.3f s CPU\n", parse
    printf "peak resident growth          %.1f MiB, mapped file included\n", peak / 1048576
    printf "speed-up of parse() alone     %.2f\n", lua / parse
    printf "ratio parse-speedup-vs-lua %.2f\n", lua / (map + parse)
    printf "ratio parse-peak-memory-per-byte %.2f\n", peak / bytes
}'
