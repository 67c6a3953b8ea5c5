#!/usr/bin/env python3
"""xwd_to_png.py OUT.png < screen.xwd: a TrueColor X window dump (24 or 32 bits a pixel) as PNG,
with the standard library alone (x_session.sh uses it when ImageMagick is not installed)."""
import struct
import sys
import zlib


def main() -> int:
    data = sys.stdin.buffer.read()
    header = struct.unpack(">25I", data[:100])
    header_size, width, height = header[0], header[4], header[5]
    byte_order, bits_per_pixel, bytes_per_line = header[7], header[11], header[12]
    masks = header[14:17]
    ncolors = header[19]
    pixels = data[header_size + ncolors * 12:]
    step = bits_per_pixel // 8
    if step not in (3, 4):
        print("xwd_to_png: only 24 and 32 bits a pixel", file=sys.stderr)
        return 1
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rows = bytearray()
    for y in range(height):
        line = pixels[y * bytes_per_line:y * bytes_per_line + width * step]
        rows.append(0)
        for x in range(0, width * step, step):
            value = int.from_bytes(line[x:x + step], "little" if byte_order == 0 else "big")
            rows += bytes((value & m) >> s for m, s in zip(masks, shifts))

    def chunk(kind: bytes, body: bytes) -> bytes:
        return (struct.pack(">I", len(body)) + kind + body +
                struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF))

    png = (b"\x89PNG\r\n\x1a\n" +
           chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)) +
           chunk(b"IDAT", zlib.compress(bytes(rows), 6)) + chunk(b"IEND", b""))
    with open(sys.argv[1], "wb") as out:
        out.write(png)
    return 0


if __name__ == "__main__":
    sys.exit(main())
