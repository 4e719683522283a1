#!/usr/bin/env bash
# What a user waits for when the application reads a saved-variables file: a whole process
# that calls read_document on the file, against a whole lua5.4 process that dofiles it.
# Three generated shapes of about 64 MiB each; the two programs take turns run by run, so
# both see the same state of the machine, and each pair gives its own speed-up. One line
# per shape, then the worst shape's
#   ratio parse-speedup-vs-lua <median over the pairs of lua5.4's CPU time / ours>
#                                                            (the lowest of the shapes)
#   ratio parse-peak-memory-per-byte <our peak resident memory / the file's size>   (the highest)
# $1 is the release build folder; BENCH_PARSE_PAIRS sets the number of pairs (at least 5).
set -euo pipefail
build=${1:?usage: bench/parse.sh <release build folder>}
tool="$build/bench/parse/savedvars-parse-bench"
if [ ! -x "$tool" ]; then
    cmake --build "$build" --target savedvars-parse-bench >/dev/null
fi
command -v lua5.4 >/dev/null || { echo "lua5.4 is missing: run ./dev setup"; exit 1; }

pairs=${BENCH_PARSE_PAIRS:-7}
[ "$pairs" -ge 5 ] || pairs=5
min_bytes=$((64 * 1024 * 1024))
cache="$build/bench-cache"
mkdir -p "$cache"

median() {
    sort -g | awk '{ v[NR] = $1 } END { print (NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2) }'
}

summary=$(mktemp)
trap 'rm -f "$summary"' EXIT
for shape in stats account addon; do
    # A change to a shape's generator needs a new name here, or the cached file is read.
    file="$cache/$shape-shape-64mib.lua"
    if [ ! -s "$file" ] || [ "$(stat -c %s "$file")" -lt "$min_bytes" ]; then
        echo "generating $file"
        "$tool" generate "$shape" "$file.tmp" "$min_bytes"
        mv "$file.tmp" "$file"
    fi
    bytes=$(stat -c %s "$file")
    export BENCH_FILE="$file"
    lua=(lua5.4 -e 'dofile(os.getenv("BENCH_FILE"))')
    ours=("$tool" read "$file")
    # Uncounted: loads the file into the page cache for both.
    "$tool" run "${lua[@]}" >/dev/null
    "$tool" run "${ours[@]}" >/dev/null
    runs=$(mktemp)
    for _ in $(seq "$pairs"); do
        lua_run=$("$tool" run "${lua[@]}")
        ours_run=$("$tool" run "${ours[@]}")
        echo "lua $lua_run" >>"$runs"
        echo "ours $ours_run" >>"$runs"
        echo "pair $(awk -v l="${lua_run%% *}" -v o="${ours_run%% *}" 'BEGIN { print l / o }')" >>"$runs"
    done
    column() { awk -v who="$1" -v n="$2" '$1 == who { print $n }' "$runs" | median; }
    lua_cpu=$(column lua 2)
    lua_wall=$(column lua 3)
    ours_cpu=$(column ours 2)
    ours_wall=$(column ours 3)
    ours_peak=$(column ours 4)
    lua_peak=$(column lua 4)
    pair_speedup=$(column pair 2)
    rm -f "$runs"
    awk -v shape="$shape" -v bytes="$bytes" -v lc="$lua_cpu" -v lw="$lua_wall" -v lp="$lua_peak" \
        -v oc="$ours_cpu" -v ow="$ours_wall" -v op="$ours_peak" -v ps="$pair_speedup" \
        -v summary="$summary" 'BEGIN {
        printf "%-8s %5.1f MiB  lua5.4 %.3f s CPU %.3f s wall %.2f B/B  read_document %.3f s CPU %.3f s wall %.2f B/B  speed-up %.2f CPU (pairs) %.2f wall\n",
            shape, bytes / 1048576, lc, lw, lp / bytes, oc, ow, op / bytes, ps, lw / ow
        printf "%s %f %f\n", shape, ps, op / bytes >> summary
    }'
done
echo "medians of $pairs alternating pairs of whole processes (the speed-up: the median of the pairs' own); B/B: peak resident bytes per byte of file"
awk '
    NR == 1 || $2 < speed { speed = $2; slow = $1 }
    NR == 1 || $3 > memory { memory = $3; heavy = $1 }
    END {
        printf "ratio parse-speedup-vs-lua %.2f\n", speed
        printf "ratio parse-peak-memory-per-byte %.2f\n", memory
        printf "(slowest shape: %s; heaviest shape: %s)\n", slow, heavy
    }' "$summary"
