#!/usr/bin/env python3
"""Writes the hostile archives and videos that hostile_bench runs through orbipix-tool.

Usage: make_hostile_cases.py OUTDIR [--no-video]

Each case is made here from a few parameters rather than stored: archives with Python's own
tarfile, lzma and bz2 modules, videos with the ffmpeg program (skipped when it is missing or
with --no-video). Every file is small; what it unpacks or decodes to is not.
"""
import bz2
import io
import lzma
import os
import shutil
import struct
import subprocess
import sys
import tarfile
import zlib


def png_1x1():
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))

    raw = b"\x00\x80\x40\x20"
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 1, 1, 8, 2, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


def tar_bytes(members):
    """A PAX TAR of (name, bytes) members."""
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=tarfile.PAX_FORMAT) as tar:
        for name, data in members:
            info = tarfile.TarInfo(name)
            info.size = len(data)
            tar.addfile(info, io.BytesIO(data))
    return out.getvalue()


def write(outdir, name, data):
    with open(os.path.join(outdir, name), "wb") as f:
        f.write(data)
    print(f"{name}: {len(data)} bytes")


def zeros_then_png_bz2(zero_gib):
    """A TAR whose first member is zero_gib GiB of zeros, then a PNG, in concatenated bzip2
    streams: the zeros are compressed once per GiB and the stream repeated."""
    gib = 1 << 30
    size = zero_gib * gib
    head = tarfile.TarInfo("zeros.bin")
    head.size = size
    header = head.tobuf(format=tarfile.GNU_FORMAT)
    png = png_1x1()
    tail = tar_bytes([("picture.png", png)])
    # The zeros end on a 512-byte boundary (a whole number of GiB), so the PNG's header follows.
    one = bz2.BZ2Compressor(9)
    chunk = b"\0" * (64 << 20)
    parts = []
    for _ in range(gib // len(chunk)):
        parts.append(one.compress(chunk))
    parts.append(one.flush())
    gib_stream = b"".join(parts)
    return bz2.compress(header) + gib_stream * zero_gib + bz2.compress(tail)


def make_archives(outdir):
    png = png_1x1()
    deep = "/".join(["a"] * 200000) + "/picture.png"
    write(outdir, "deep-200000.tar.xz", lzma.compress(tar_bytes([(deep, png)])))
    write(outdir, "folders-60000.tar.xz",
          lzma.compress(tar_bytes([(f"folder{i}/picture.png", png) for i in range(60000)])))
    write(outdir, "subfolders-60000.tar.xz",
          lzma.compress(tar_bytes([(f"top/sub{i}/picture.png", png) for i in range(60000)])))
    write(outdir, "zeros-16g-then-png.tar.bz2", zeros_then_png_bz2(16))


def ffmpeg(args):
    subprocess.run(["ffmpeg", "-hide_banner", "-loglevel", "error", "-y"] + args, check=True)


def make_videos(outdir):
    if shutil.which("ffmpeg") is None:
        print("ffmpeg not found: no video cases", file=sys.stderr)
        return
    # Grey 16000 x 16000 frames: two encoded without look-ahead (the encoder holds few frames of
    # 384 MB; still 3.4 GB), then their packets repeated to make twenty.
    two = os.path.join(outdir, "two-frames-16000.mkv")
    ffmpeg(["-f", "lavfi", "-i", "color=c=gray:s=16000x16000:r=25", "-frames:v", "2",
            "-c:v", "libx264", "-preset", "ultrafast", "-tune", "zerolatency", "-threads", "1",
            "-pix_fmt", "yuv420p", two])
    ffmpeg(["-stream_loop", "9", "-i", two, "-c", "copy", os.path.join(outdir, "frames-16000.mkv")])
    # 50,000 still 720p frames behind a single key frame.
    ffmpeg(["-f", "lavfi", "-i", "color=c=gray:s=1280x720:r=25", "-frames:v", "50000",
            "-c:v", "libx264", "-preset", "ultrafast", "-x264-params",
            "keyint=infinite:min-keyint=100000:scenecut=0", "-pix_fmt", "yuv420p",
            os.path.join(outdir, "keyframe-once-50000.mkv")])
    for name in ("two-frames-16000.mkv", "frames-16000.mkv", "keyframe-once-50000.mkv"):
        print(f"{name}: {os.path.getsize(os.path.join(outdir, name))} bytes")


def main():
    if len(sys.argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    outdir = sys.argv[1]
    os.makedirs(outdir, exist_ok=True)
    make_archives(outdir)
    if "--no-video" not in sys.argv:
        make_videos(outdir)
    return 0


if __name__ == "__main__":
    sys.exit(main())
