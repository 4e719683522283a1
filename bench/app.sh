#!/usr/bin/env bash
# The application against a bare WebKitGTK window that loads the same page (the same four
# compiled-in files) from the same kind of app:// scheme, run in turns on one virtual
# display: start-up time from exec to the first painted page, and the proportional set
# size of all processes (web and network processes included) 10 s after the window was
# shown. Each run alternates which of the two starts first, so a change in the machine's
# load falls on both alike. Prints the medians, their ratios, and for information the
# start of a bare window whose page is one small file.
# $1: the release build folder.
set -euo pipefail
build=${1:?release build folder}
here=$(cd "$(dirname "$0")" && pwd)
if [ -z "${UPLOADER_IN_SESSION:-}" ]; then
    cmake --build "$build" --target orvane-uploader bench-app-bare bench-app-probe bench-app-files >/dev/null
    exec "$here/../scripts/with-desktop-session" bash "$0" "$build"
fi
runs=${BENCH_APP_RUNS:-5}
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
app() { probe "Orvane Uploader" "$idle" "$build/app/orvane-uploader" > "$work/app-$i"; }
bare() { probe "Bare web view" "$idle" "$build/bench/app/bench-app-bare" > "$work/bare-$i"; }
for i in $(seq "$runs"); do
    if [ $((i % 2)) -eq 1 ]; then app; sleep 1; bare; else bare; sleep 1; app; fi
    sleep 1
    probe "One file" 1 "$build/bench/app/bench-app-bare" --one-file "One file" > "$work/one-$i"
    sleep 1
    echo "run $i: app $(tr '\n' ' ' < "$work/app-$i")| bare $(tr '\n' ' ' < "$work/bare-$i")"
done

value() { awk -v key="$1" '$1 == key {print $2}' "$work"/"$2"-*; }
app_start=$(value start_ms app | median)
bare_start=$(value start_ms bare | median)
app_pss=$(value pss_kib app | median)
bare_pss=$(value pss_kib bare | median)
echo "app  start ${app_start} ms  pss ${app_pss} KiB  (median of $runs, 20 files of 64 KiB)"
one_start=$(value start_ms one | median)
echo "bare start ${bare_start} ms  pss ${bare_pss} KiB  (the same page)"
echo "one-file page start ${one_start} ms  (for information)"
awk -v a="$app_pss" -v b="$bare_pss" 'BEGIN {printf "ratio app-idle-pss-vs-bare-webview %.2f\n", a / b}'
awk -v a="$app_start" -v b="$bare_start" 'BEGIN {printf "ratio app-start-vs-bare-webview %.2f\n", a / b}'
