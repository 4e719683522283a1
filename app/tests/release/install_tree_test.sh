#!/usr/bin/env bash
# The tree `cmake --install` lays out, which a release archive holds: the application's own
# folder, the relative links into it, and a desktop entry that names no prefix.
#   install_tree_test.sh BUILD_DIR
set -euo pipefail
build=$1
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
failures=0
fail() {
    printf 'FAILED: %s\n' "$*" >&2
    failures=$((failures + 1))
}

app=lib/orvane-uploader
sizes="48 64 128 256"
# Each link outside the application's folder and its exact target.
links=(
    "bin/orvane-uploader ../$app/orvane-uploader"
    "share/applications/com.orvane.uploader.desktop ../../$app/com.orvane.uploader.desktop"
)
for size in $sizes; do
    icon=icons/hicolor/${size}x$size/apps/com.orvane.uploader.png
    links+=("share/$icon ../../../../../$app/$icon")
done

check_tree() {
    local prefix=$1
    [ -x "$prefix/$app/orvane-uploader" ] && [ ! -L "$prefix/$app/orvane-uploader" ] ||
        fail "$app/orvane-uploader isn't an executable file"
    for entry in "${links[@]}"; do
        local name=${entry% *} target=${entry#* }
        if [ "$(readlink "$prefix/$name")" != "$target" ]; then
            fail "$name links to '$(readlink "$prefix/$name")', not $target"
        elif [ ! -f "$prefix/$name" ]; then
            fail "$name leads to no file"
        fi
    done
    for size in $sizes; do
        local icon=$prefix/$app/icons/hicolor/${size}x$size/apps/com.orvane.uploader.png
        [ "$(identify -format '%wx%h' "$icon" 2>/dev/null)" = "${size}x$size" ] ||
            fail "the ${size}x$size icon isn't ${size} pixels square"
    done
    # Only these: nothing else lands beside the application's folder.
    local found expected
    found=$(cd "$prefix" && find . \( -type f -o -type l \) | sort)
    expected=$( (echo "./$app/orvane-uploader"; echo "./$app/com.orvane.uploader.desktop"
        for size in $sizes; do echo "./$app/icons/hicolor/${size}x$size/apps/com.orvane.uploader.png"; done
        for entry in "${links[@]}"; do echo "./${entry% *}"; done) | sort)
    [ "$found" = "$expected" ] || fail "the tree holds other files: $(diff <(echo "$expected") <(echo "$found") || true)"
}

# A fresh install.
prefix=$scratch/first
cmake --install "$build" --prefix "$prefix" >/dev/null
check_tree "$prefix"

# The desktop entry: valid without hints, and free of the prefix, so one archive fits any.
entry=$prefix/$app/com.orvane.uploader.desktop
validated=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate failed"
[ -z "$validated" ] || fail "desktop-file-validate says: $validated"
for line in Exec=orvane-uploader Icon=com.orvane.uploader StartupWMClass=com.orvane.uploader; do
    grep -qx "$line" "$entry" || fail "the desktop entry has no line $line"
done
if grep -rq --binary-files=text "$prefix" "$prefix"; then
    fail "the tree names the prefix it was installed to: $(grep -rl --binary-files=text "$prefix" "$prefix")"
fi

# Moved elsewhere, as an archive unpacked under another prefix: the links still lead in.
mv "$prefix" "$scratch/moved"
check_tree "$scratch/moved"

# Over an earlier install whose executable and entry were files in bin/ and share/: they
# become links.
prefix=$scratch/over
mkdir -p "$prefix/bin" "$prefix/share/applications"
echo old >"$prefix/bin/orvane-uploader"
echo old >"$prefix/share/applications/com.orvane.uploader.desktop"
cmake --install "$build" --prefix "$prefix" >/dev/null
cmake --install "$build" --prefix "$prefix" >/dev/null
check_tree "$prefix"

# Staged with DESTDIR, as packagers do: the links are the same.
DESTDIR=$scratch/stage cmake --install "$build" --prefix /usr/local >/dev/null
check_tree "$scratch/stage/usr/local"

[ $failures -eq 0 ] || exit 1
echo "install tree: ok"
