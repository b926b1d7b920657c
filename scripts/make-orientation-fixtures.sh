#!/bin/sh
# Makes the fixtures of the EXIF orientation test: a small image with eight distinct colours,
# tagged with each orientation by exiftool and turned upright by ImageMagick's -auto-orient, so
# that the test compares our turns with an independent implementation.
# Needs the Debian packages imagemagick and libimage-exiftool-perl.
set -eu
out=$(cd "$(dirname "$0")/../tests/imaging/processing/data/orientation" && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
# 4 x 2 pixels, rows top to bottom: red green blue white / black yellow cyan magenta.
printf 'P6\n4 2\n255\n' >"$work/base.ppm"
printf '\377\000\000\000\377\000\000\000\377\377\377\377\000\000\000\377\377\000\000\377\377\377\000\377' \
    >>"$work/base.ppm"
cp "$work/base.ppm" "$out/base.ppm"
for n in 1 2 3 4 5 6 7 8; do
    convert "$work/base.ppm" -compress none "$work/o$n.tif"
    exiftool -q -overwrite_original "-Orientation#=$n" "$work/o$n.tif"
    convert "$work/o$n.tif" -auto-orient "$out/upright-$n.ppm"
done
