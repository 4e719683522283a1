#!/usr/bin/env bash
# The application against a bare WebKitGTK window loading one page from the same kind of
# app:// scheme, run in turns on one virtual display: start-up time to the first painted
# page, and the proportional set size of all processes (web and network processes
# included) 10 s after the window was shown. Prints the medians and their ratios.
# $1: the release build folder.
set -euo pipefail
build=${1:?release build folder}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${UPLOADER_IN_SESSION:-}" ]; then
    cmake --build "$build" --target orvane-uploader bench-app-bare bench-app-probe bench-app-files >/dev/null
    exec "$here/../scripts/with-desktop-session" bash "$0" "$build"
fi
runs=${BENCH_APP_RUNS:-3}
idle=${BENCH_APP_IDLE_SECONDS:-10}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$build/bench/app/bench-app-files" "$work/game" 20 65536
mkdir -p "$work/config/com.orvane.uploader"
printf '{"extraFolders":["%s"]}' "$work/game" > "$work/config/com.orvane.uploader/settings.json"

median() { sort -n | awk '{v[NR]=$1} END {print (NR%2 ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2)}'; }

probe() {
    XDG_CONFIG_HOME="$work/config" "$build/bench/app/bench-app-probe" "$@" 2>>"$work/stderr"
}

# One start of each first, not counted: neither pays for loading the libraries from disk.
probe "Orvane Uploader" 1 "$build/app/orvane-uploader" > /dev/null
probe "Bare web view" 1 "$build/bench/app/bench-app-bare" > /dev/null
for i in $(seq "$runs"); do
    probe "Orvane Uploader" "$idle" "$build/app/orvane-uploader" > "$work/app-$i"
    sleep 1
    probe "Bare web view" "$idle" "$build/bench/app/bench-app-bare" > "$work/bare-$i"
    sleep 1
    echo "run $i: app $(tr '\n' ' ' < "$work/app-$i")| bare $(tr '\n' ' ' < "$work/bare-$i")"
done

value() { awk -v key="$1" '$1 == key {print $2}' "$work"/"$2"-*; }
app_start=$(value start_ms app | median)
bare_start=$(value start_ms bare | median)
app_pss=$(value pss_kib app | median)
bare_pss=$(value pss_kib bare | median)
echo "app  start ${app_start} ms  pss ${app_pss} KiB  (median of $runs, 20 files of 64 KiB)"
echo "bare start ${bare_start} ms  pss ${bare_pss} KiB"
awk -v a="$app_pss" -v b="$bare_pss" 'BEGIN {printf "ratio app-idle-pss-vs-bare-webview %.2f\n", a / b}'
awk -v a="$app_start" -v b="$bare_start" 'BEGIN {printf "ratio app-start-vs-bare-webview %.2f\n", a / b}'
