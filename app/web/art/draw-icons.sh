#!/usr/bin/env bash
# Draws the application's icon with ImageMagick: the page's brand image (icon.png,
# 128 x 128 RGBA, also the icon theme's 128 x 128 size), the icon theme's other sizes
# (art/icon-<N>.png, N x N RGBA) and the default window icon (window-icon.rgba, 32 x 32 raw
# RGBA). Run it again after changing the artwork; the outputs are committed.
set -euo pipefail
cd "$(dirname "$0")/.."
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# Drawn at 8 times the size of the brand image and scaled down, for smooth edges.
s=8
card='#121821' disc='#0c1118' accent='#f2cd4b'
p() { echo $(( $1 * s )); }
convert -size $(p 128)x$(p 128) xc:none \
    -fill "$card" -draw "roundrectangle 0,0 $(( $(p 128) - 1 )),$(( $(p 128) - 1 )) $(p 28),$(p 28)" \
    -fill "$accent" -draw "circle $(p 64),$(p 64) $(p 64),$(p 14)" \
    -fill "$disc" -draw "circle $(p 64),$(p 64) $(p 64),$(p 22)" \
    -fill "$accent" -draw "polygon $(p 78),$(p 50) $(p 69),$(p 69) $(p 50),$(p 78) $(p 59),$(p 59)" \
    -fill "$disc" -draw "circle $(p 64),$(p 64) $(p 64),$(p 60)" \
    "$scratch/large.png"

png() {
    convert "$scratch/large.png" -filter box -resize "$1x$1" -strip \
        -define png:exclude-chunks=date,time,bKGD,gAMA,cHRM,sRGB -define png:color-type=6 \
        -define png:bit-depth=8 -interlace none "PNG32:$2"
}
png 128 icon.png
for size in 48 64 256; do
    png $size "art/icon-$size.png"
done
convert "$scratch/large.png" -filter box -resize 32x32 -depth 8 RGBA:art/window-icon.rgba
