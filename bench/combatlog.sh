#!/usr/bin/env bash
# Combat-log reader against `grep -c` on the same cached log, for two logs written
# independently: the benchmark's own of over 500 MB and a raid's of 630 MB with longer
# lines. $1: the release build folder. Prints the peak memory and ends with
#   ratio combatlog-time-vs-grep <our time / grep's time, the worse of the two logs>
set -euo pipefail
build=${1:?usage: combatlog.sh <release build folder>}
exe=$build/bench/combatlog/bench_combatlog
cache=$build/bench/combatlog/cache
log=$cache/WoWCombatLog-bench.txt
small=$cache/WoWCombatLog-bench-tenth.txt
raid=$cache/WoWCombatLog-raid.txt
bytes=$((520 * 1000 * 1000))
raid_bytes=$((630 * 1000 * 1000))

if [ ! -x "$exe" ]; then
    cmake --build "$build" --target bench_combatlog >/dev/null
fi
mkdir -p "$cache"
if [ ! -f "$log" ] || [ "$(stat -c %s "$log")" -lt "$bytes" ]; then
    echo "generating a combat log of $((bytes / 1000000)) MB in $cache"
    "$exe" generate "$log.tmp" "$bytes"
    mv "$log.tmp" "$log"
fi
if [ ! -f "$raid" ] || [ "$(stat -c %s "$raid")" -lt "$raid_bytes" ]; then
    echo "generating a raid's combat log of $((raid_bytes / 1000000)) MB in $cache"
    "$exe" generate-raid "$raid.tmp" "$raid_bytes"
    mv "$raid.tmp" "$raid"
fi
if [ ! -f "$small" ]; then
    head -c $((bytes / 10)) "$log" >"$small"
fi

mapfile -t guids < <("$exe" guids 4)

# Warm the page cache for the files.
cat "$log" "$small" "$raid" >/dev/null

now() { date +%s%N; }

# The best of three runs of a command, in nanoseconds. Output goes to a file: GNU grep
# stops at the first match when its output is /dev/null.
best_of_three() {
    local best=0
    for _ in 1 2 3; do
        local start end
        start=$(now)
        "$@" >"$cache/output"
        end=$(now)
        local took=$((end - start))
        if [ "$best" -eq 0 ] || [ "$took" -lt "$best" ]; then best=$took; fi
    done
    echo "$best"
}

# Our time over grep's on one log.
ratio_on() {
    local grep_ns ours_ns
    grep_ns=$(best_of_three grep -c -F -- "${guids[0]}" "$1")
    ours_ns=$(best_of_three "$exe" read "$1" "${guids[@]}")
    awk -v ours="$ours_ns" -v grep="$grep_ns" 'BEGIN { printf "%.2f\n", ours / grep }'
}
ratio_log=$(ratio_on "$log")
ratio_raid=$(ratio_on "$raid")

read -r _ points _ peak_full < <("$exe" read "$log" "${guids[@]}")
read -r _ points_small _ peak_small < <("$exe" read "$small" "${guids[@]}")
read -r _ points_raid _ peak_raid < <("$exe" read "$raid" "${guids[@]}")
matches=$(grep -c -F -- "${guids[0]}" "$log")
matches_raid=$(grep -c -F -- "${guids[0]}" "$raid")

size_mb=$(($(stat -c %s "$log") / 1000000))
raid_mb=$(($(stat -c %s "$raid") / 1000000))
echo "log: ${size_mb} MB; wanted GUIDs: ${#guids[@]}; grep -c lines with ${guids[0]}: $matches"
echo "points kept: $points (a tenth of the log: $points_small)"
echo "peak memory: $((peak_full / 1024)) MiB (a tenth of the log: $((peak_small / 1024)) MiB)"
echo "time against grep -c: $ratio_log"
echo "raid log: ${raid_mb} MB; grep -c lines with ${guids[0]}: $matches_raid; points kept: $points_raid;" \
    "peak memory: $((peak_raid / 1024)) MiB; time against grep -c: $ratio_raid"
awk -v a="$peak_full" -v b="$peak_small" 'BEGIN { printf "ratio combatlog-memory-full-vs-tenth %.2f\n", a / b }'
awk -v a="$ratio_log" -v b="$ratio_raid" \
    'BEGIN { printf "ratio combatlog-time-vs-grep %.2f\n", (a > b ? a : b) }'
