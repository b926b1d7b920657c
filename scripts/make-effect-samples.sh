#!/bin/sh
# Makes the effect list's two sample photographs (160 x 120 JPEGs) from fixed random seeds, so
# that they are our own and can be made again: an evening landscape and a green valley under a
# blue sky. Needs ImageMagick's convert. Usage: scripts/make-effect-samples.sh [folder]
set -eu
out=${1:-"$(dirname "$0")/../src/slideshow/samples"}
mkdir -p "$out"
# Sky over hills: a plasma sky, a plasma ground, and a soft horizon between them.
convert -size 160x70 -seed 1907 plasma:orange-purple -blur 0x2 \
    \( -size 160x50 -seed 4121 plasma:saddlebrown-black -blur 0x1 \) -append \
    -fill '#ffe9a0' -draw 'circle 118,44 118,32' -blur 0x0.6 \
    -strip -quality 88 -sampling-factor 2x2 "$out/effectsample1.jpg"
convert -size 160x60 -seed 2203 plasma:deepskyblue-white -blur 0x2 \
    \( -size 160x60 -seed 3373 plasma:forestgreen-olivedrab -blur 0x1 \) -append \
    -fill '#6b4a2a' -draw 'rectangle 28,58 33,90' -fill '#2f6b2a' -draw 'circle 30,52 30,38' \
    -strip -quality 88 -sampling-factor 2x2 "$out/effectsample2.jpg"
