#!/usr/bin/env python3
"""Writes the seed corpus for zembrow_title_fuzz into tests/fuzz/corpus/.

PNG, BMP and QOI files are built byte by byte here, so their sizes, CRCs and damage are
exact. JPEG, GIF and WebP bases come from ImageMagick (/usr/bin/convert) and are then
damaged here. Every file stays far below 10 KB. Run again after changing it; the output
is deterministic apart from what ImageMagick writes.
"""
import os
import struct
import subprocess
import sys
import tempfile
import zlib

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "corpus")
CONVERT = "/usr/bin/convert"


def write(name, data):
    assert len(data) < 10 * 1024, (name, len(data))
    with open(os.path.join(OUT, name), "wb") as f:
        f.write(data)


# ---- PNG -------------------------------------------------------------------------------

def chunk(kind, body, crc=None):
    if crc is None:
        crc = zlib.crc32(kind + body) & 0xFFFFFFFF
    return struct.pack(">I", len(body)) + kind + body + struct.pack(">I", crc)


def png(width, height, depth, colour, rows, extra=b"", interlace=0, ihdr_crc=None):
    """rows: raw scanlines without filter bytes; each gets filter 0 (or the given)."""
    raw = b"".join(b"\x00" + r for r in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, depth, colour, 0, 0, interlace)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr, ihdr_crc) + extra +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def adam7_rows(width, height, pixel):
    """Scanlines of every Adam7 pass for a 1-byte-per-pixel picture."""
    passes = [(0, 0, 8, 8), (4, 0, 8, 8), (0, 4, 4, 8), (2, 0, 4, 4), (0, 2, 2, 4),
              (1, 0, 2, 2), (0, 1, 1, 2)]
    rows = []
    for x0, y0, dx, dy in passes:
        xs = list(range(x0, width, dx))
        if not xs:
            continue
        for y in range(y0, height, dy):
            rows.append(bytes(pixel(x, y) for x in xs))
    return rows


def make_png():
    rgb = [bytes([255, 0, 0, 0, 0, 0, 0, 255, 0, 10, 20, 30]),
           bytes([0, 0, 255, 255, 255, 255, 0, 0, 0, 1, 1, 0]),
           bytes([0, 128, 128, 200, 100, 50, 0, 0, 0, 0, 0, 1])]
    good = png(4, 3, 8, 2, rgb)
    write("png_rgb_4x3.png", good)

    rgba = [bytes([255, 0, 0, 255, 0, 0, 0, 0, 0, 255, 0, 128, 9, 9, 9, 1]),
            bytes([0, 0, 0, 255, 10, 20, 30, 254, 0, 0, 255, 64, 1, 2, 3, 0])]
    write("png_rgba_4x2.png", png(4, 2, 8, 6, rgba))

    plte = chunk(b"PLTE", bytes([0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 128, 128]))
    trns = chunk(b"tRNS", bytes([0, 128]))
    pal_rows = [bytes([0x01, 0x23]), bytes([0x32, 0x10])]  # 4-bit indices
    write("png_palette_trns_4x2.png", png(4, 2, 4, 3, pal_rows, plte + trns))
    write("png_palette_opaque_4x2.png", png(4, 2, 4, 3, pal_rows, plte))

    grey = adam7_rows(9, 9, lambda x, y: (x * 28 + y * 3) & 0xFF)
    write("png_grey_interlaced_9x9.png", png(9, 9, 8, 0, grey, interlace=1))
    grey16 = [struct.pack(">3H", 0, 32768, 65535), struct.pack(">3H", 1, 2, 3)]
    write("png_grey16_3x2.png", png(3, 2, 16, 0, grey16))
    ga = [bytes([0, 255, 128, 0, 255, 128])]
    write("png_grey_alpha_3x1.png", png(3, 1, 8, 4, ga))

    # A whole title-sized picture: colour bands with a black border, small once deflated.
    title_rows = []
    for y in range(480):
        row = bytearray()
        for x in range(640):
            if x < 8 or y < 8 or x >= 632 or y >= 472:
                row += b"\x00\x00\x00"
            else:
                row += bytes([(x // 80) * 32, (y // 80) * 40, 128])
        title_rows.append(bytes(row))
    write("png_title_640x480.png", png(640, 480, 8, 2, title_rows))

    write("png_truncated_mid_idat.png", good[: len(good) - 20])
    write("png_truncated_in_ihdr.png", good[:20])
    write("png_bad_ihdr_crc.png", png(4, 3, 8, 2, rgb, ihdr_crc=0x12345678))
    bad_idat = bytearray(good)
    idat = bad_idat.index(b"IDAT")
    bad_idat[idat + 8] ^= 0xFF  # inside the deflate stream, so its CRC no longer holds
    write("png_bad_idat_crc.png", bytes(bad_idat))
    write("png_huge_dims.png", png(100000, 100000, 8, 2, rgb))
    write("png_side_over_bound.png", png(8193, 1, 8, 2, [b"\x00" * 3]))
    write("png_at_pixel_bound.png", png(8192, 2048, 8, 2, rgb))  # allowed, data short
    write("png_zero_dims.png", png(0, 0, 8, 2, []))
    write("png_zero_width.png", png(0, 3, 8, 2, rgb))
    write("png_bad_depth.png", png(4, 3, 7, 2, rgb))
    write("png_no_ihdr.png", b"\x89PNG\r\n\x1a\n" + chunk(b"IEND", b""))


# ---- BMP -------------------------------------------------------------------------------

def bmp(width, height, bpp, pixel_rows, palette=b"", dib=40, masks=b"", compression=0):
    """pixel_rows: bottom row first unless height < 0, already padded to 4 bytes."""
    data = b"".join(pixel_rows)
    if dib == 12:
        info = struct.pack("<IHHHH", 12, width, abs(height), 1, bpp)
    else:
        info = struct.pack("<IiiHHIIiiII", dib, width, height, 1, bpp, compression,
                           len(data), 2835, 2835, len(palette) // 4, 0)
        info += masks
        info += b"\x00" * (dib - len(info))
    offset = 14 + len(info) + len(palette)
    head = b"BM" + struct.pack("<IHHI", offset + len(data), 0, 0, offset)
    return head + info + palette + data


def make_bmp():
    rows24 = [bytes([0, 0, 255, 0, 0, 0, 255, 0, 0]) + b"\x00\x00\x00",
              bytes([255, 255, 255, 0, 128, 128, 1, 1, 1]) + b"\x00\x00\x00"]
    good = bmp(3, 2, 24, rows24)
    write("bmp_24bit_3x2.bmp", good)
    write("bmp_24bit_topdown_3x2.bmp", bmp(3, -2, 24, rows24))
    rows32 = [struct.pack("<4I", 0xFF0000FF, 0x00000000, 0x80FF0000, 0x01010101)]
    masks = struct.pack("<4I", 0x00FF0000, 0x0000FF00, 0x000000FF, 0xFF000000)
    write("bmp_32bit_alpha_v5_4x1.bmp", bmp(4, 1, 32, rows32, dib=124, masks=masks,
                                             compression=3))
    write("bmp_32bit_plain_4x1.bmp", bmp(4, 1, 32, rows32))
    palette = bytes([0, 0, 0, 0, 0, 0, 255, 0, 255, 0, 0, 0, 128, 128, 0, 0])
    write("bmp_8bit_palette_4x2.bmp",
          bmp(4, 2, 8, [bytes([0, 1, 2, 3]), bytes([3, 2, 1, 0])], palette))
    write("bmp_core_header_3x2.bmp", bmp(3, 2, 24, rows24, dib=12))
    write("bmp_truncated.bmp", good[: len(good) - 7])
    write("bmp_huge_dims.bmp", bmp(60000, 60000, 24, rows24))
    write("bmp_zero_dims.bmp", bmp(0, 0, 24, []))
    write("bmp_negative_width.bmp", bmp(-3, 2, 24, rows24))
    bad_offset = bytearray(good)
    struct.pack_into("<I", bad_offset, 10, 0x7FFFFFF0)
    write("bmp_offset_past_end.bmp", bytes(bad_offset))
    write("bmp_rle8_broken.bmp", bmp(4, 2, 8, [bytes([0, 200, 3, 0, 1])], palette,
                                     compression=1))


# ---- QOI -------------------------------------------------------------------------------

def make_qoi():
    pixels = [(255, 0, 0, 255), (0, 0, 0, 0), (0, 0, 255, 128), (0, 0, 0, 255)]
    body = b"".join(b"\xff" + bytes(p) for p in pixels)
    good = b"qoif" + struct.pack(">IIBB", 2, 2, 4, 0) + body + b"\x00" * 7 + b"\x01"
    write("qoi_rgba_2x2.qoi", good)
    write("qoi_truncated.qoi", good[:20])
    write("qoi_huge_dims.qoi", b"qoif" + struct.pack(">IIBB", 1 << 20, 1 << 20, 4, 0) + body)


# ---- JPEG, GIF, WebP from ImageMagick ---------------------------------------------------

def convert(args, suffix):
    with tempfile.TemporaryDirectory() as tmp:
        out = os.path.join(tmp, "out" + suffix)
        subprocess.run([CONVERT, *args, out], check=True)
        with open(out, "rb") as f:
            return f.read()


def jpeg_sof(data):
    """Offset of the height field of the first frame header."""
    i = 2
    while i + 4 <= len(data):
        marker = data[i + 1]
        length = struct.unpack(">H", data[i + 2:i + 4])[0]
        if 0xC0 <= marker <= 0xCF and marker not in (0xC4, 0xC8, 0xCC):
            return i + 5
        i += 2 + length
    raise ValueError("no frame header")


def make_jpeg():
    picture = ["-size", "16x8", "gradient:red-blue"]
    good = convert(picture + ["-quality", "50", "-strip"], ".jpg")
    write("jpeg_16x8.jpg", good)
    write("jpeg_grey_8x8.jpg",
          convert(["-size", "8x8", "gradient:", "-colorspace", "Gray", "-strip"], ".jpg"))
    write("jpeg_progressive_16x8.jpg", convert(picture + ["-interlace", "JPEG", "-strip"], ".jpg"))
    write("jpeg_truncated.jpg", good[: len(good) // 2])
    sof = jpeg_sof(good)
    huge = bytearray(good)
    struct.pack_into(">HH", huge, sof, 65535, 65535)
    write("jpeg_huge_dims.jpg", bytes(huge))
    zero = bytearray(good)
    struct.pack_into(">HH", zero, sof, 0, 0)
    write("jpeg_zero_dims.jpg", bytes(zero))
    grown = bytearray(good)
    struct.pack_into(">HH", grown, sof, 480, 640)  # claims more than its scan holds
    write("jpeg_claims_640x480.jpg", bytes(grown))
    corrupt = bytearray(good)
    for k in range(len(corrupt) - 40, len(corrupt) - 4, 3):
        corrupt[k] ^= 0x5A
    write("jpeg_corrupt_scan.jpg", bytes(corrupt))


def make_gif():
    good = convert(["-size", "4x3", "xc:red", "-fill", "black", "-draw", "point 1,1",
                    "-transparent", "black"], ".gif")
    write("gif_transparent_4x3.gif", good)
    write("gif_opaque_4x3.gif", convert(["-size", "4x3", "gradient:white-black"], ".gif"))
    write("gif_two_frames.gif", convert(["-size", "3x3", "xc:red", "xc:blue"], ".gif"))
    write("gif_truncated.gif", good[: len(good) - 10])
    huge = bytearray(good)
    struct.pack_into("<HH", huge, 6, 65535, 65535)
    write("gif_huge_screen.gif", bytes(huge))
    zero = bytearray(good)
    struct.pack_into("<HH", zero, 6, 0, 0)
    write("gif_zero_screen.gif", bytes(zero))
    # A small screen but an image descriptor far larger than it.
    desc = bytearray(good)
    at = desc.index(b"\x2c", 13)
    struct.pack_into("<HH", desc, at + 5, 30000, 30000)
    write("gif_huge_descriptor.gif", bytes(desc))


def make_webp():
    try:
        lossless = convert(["-size", "4x3", "xc:red", "-define", "webp:lossless=true"], ".webp")
        lossy = convert(["-size", "8x8", "gradient:red-blue", "-quality", "40"], ".webp")
    except (subprocess.CalledProcessError, FileNotFoundError) as e:
        print(f"make_corpus: no WebP seeds ({e})", file=sys.stderr)
        return
    write("webp_lossless_4x3.webp", lossless)
    write("webp_lossy_8x8.webp", lossy)
    write("webp_truncated.webp", lossy[: len(lossy) // 2])


def main():
    os.makedirs(OUT, exist_ok=True)
    make_png()
    make_bmp()
    make_qoi()
    make_jpeg()
    make_gif()
    make_webp()


if __name__ == "__main__":
    main()
