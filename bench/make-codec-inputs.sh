#!/bin/sh
# Writes the 24-megapixel inputs of the whole-process codec comparisons into OUTDIR:
#   photo.jpg      6000 x 4000 JPEG, quality 90 (a photograph enlarged, with a little noise)
#   lzw.tif        the same pixels as an RGB TIFF, LZW in strips of 16 rows
#   lzw-pred.tif   the same, LZW with the horizontal predictor
# Usage: make-codec-inputs.sh OUTDIR [SOURCE.jpg]
# Needs ImageMagick's convert and libtiff's tiffcp (libtiff-tools).
set -eu
out=${1:?usage: make-codec-inputs.sh OUTDIR [SOURCE.jpg]}
src=${2:-$(dirname "$0")/../../shared/corpus/jpeg-exif/oiio/tahoe-gps.jpg}
mkdir -p "$out"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
convert "$src" -auto-orient -resize '6000x4000!' -attenuate 0.1 +noise Gaussian \
    -strip -quality 90 -sampling-factor 2x2 "$out/photo.jpg"
convert "$out/photo.jpg" -compress none "$tmp/plain.tif"
tiffcp -c lzw -r 16 "$tmp/plain.tif" "$out/lzw.tif"
tiffcp -c lzw:2 -r 16 "$tmp/plain.tif" "$out/lzw-pred.tif"
ls -l "$out"
