#!/usr/bin/env python3
"""Draws the axes' zoom cursors as Windows cursor files.

Each picture below is 32 rows of 32 pixels between bars:
'#' black, '.' white, ' ' transparent. Edit a picture and run

    python3 Resources/make_cursors.py [output-directory]

to rewrite xZoomIn.cur and yZoomIn.cur (by default next to this script).
Every file holds one 32x32 image at 1 bit per pixel with its AND mask:
6 + 16 + 40 + 8 + 128 + 128 = 326 bytes. Python 3 standard library only.
"""

import os
import struct
import sys

SIZE = 32
# Stored in the file for completeness; the axes place the hotspot at the
# centre of the image themselves.
HOTSPOT = (16, 2)

# Frequency axis: a horizontal double-headed arrow crossed by a dashed
# vertical line, a magnifying glass under it.
X_ZOOM_IN = """
    |               ...              |
    |               .#.              |
    |    ...        .#.       ...    |
    |   ..#.        ...       .#..   |
    |  ..##.        .#.       .##..  |
    | ..###..........#.........###.. |
    | .############################. |
    | ..###..........#.........###.. |
    |  ..##.        .#.       .##..  |
    |   ..#.        ...       .#..   |
    |    ...        .#.       ...    |
    |               .#.              |
    |               ...              |
    |          .......               |
    |        ...#####...             |
    |       ..#########..            |
    |       .####...####.            |
    |      ..##...#...##..           |
    |      .###...#...###.           |
    |      .##....#....##.           |
    |      .##.#######.##.           |
    |      .##....#....##.           |
    |      .###...#...###.           |
    |      ..##...#...##..           |
    |       .####...####..           |
    |       ..###########..          |
    |        ...#####...##..         |
    |          ....... ..##..        |
    |                   ..##..       |
    |                    ..##..      |
    |                     ..##.      |
    |                      ....      |
"""

# Level axis: a vertical double-headed arrow crossed by a dashed horizontal
# line, a magnifying glass beside it.
Y_ZOOM_IN = """
    |                                |
    |      ...                       |
    |     ..#..                      |
    |    ..###..                     |
    |   ..#####..                    |
    |   .#######.                    |
    |   ....#....    .......         |
    |      .#.     ...#####...       |
    |      .#.    ..#########..      |
    |      .#.    .####...####.      |
    |      .#.   ..##...#...##..     |
    |      .#.   .###...#...###.     |
    |      .#.   .##....#....##.     |
    |      .#.   .##.#######.##.     |
    |      .#.   .##....#....##.     |
    |.......#.....###...#...###.     |
    |.##.##.##.##..##...#...##..     |
    |.......#......####...####..     |
    |      .#.    ..###########..    |
    |      .#.     ...#####...##..   |
    |      .#.       ....... ..##..  |
    |      .#.                ..##.. |
    |      .#.                 ..##..|
    |      .#.                  ..##.|
    |      .#.                   ....|
    |   ....#....                    |
    |   .#######.                    |
    |   ..#####..                    |
    |    ..###..                     |
    |     ..#..                      |
    |      ...                       |
    |                                |
"""

BLACK, WHITE, CLEAR = "#", ".", " "


def parse(picture):
    rows = [line.strip() for line in picture.strip("\n").split("\n")]
    if len(rows) != SIZE:
        raise ValueError("expected %d rows, got %d" % (SIZE, len(rows)))
    pixels = []
    for number, row in enumerate(rows):
        if len(row) != SIZE + 2 or row[0] != "|" or row[-1] != "|":
            raise ValueError("row %d is not %d pixels between bars" % (number, SIZE))
        body = row[1:-1]
        if set(body) - {BLACK, WHITE, CLEAR}:
            raise ValueError("row %d holds a character other than '#', '.', ' '" % number)
        pixels.append(body)
    return pixels


def pack_rows(pixels, bit_of):
    # Bitmaps are stored bottom-up, most significant bit leftmost; a 32-pixel
    # row is exactly 4 bytes, so no padding is needed.
    data = bytearray()
    for row in reversed(pixels):
        value = 0
        for char in row:
            value = (value << 1) | bit_of(char)
        data += value.to_bytes(SIZE // 8, "big")
    return bytes(data)


def cursor_file(picture):
    pixels = parse(picture)
    # XOR image: palette index 1 (white) where white; black and clear are 0.
    xor_image = pack_rows(pixels, lambda c: 1 if c == WHITE else 0)
    # AND mask: 1 keeps the screen (transparent), 0 shows the XOR colour.
    and_mask = pack_rows(pixels, lambda c: 1 if c == CLEAR else 0)
    palette = bytes((0, 0, 0, 0, 255, 255, 255, 0))  # BGRA: black, white
    info = struct.pack("<IiiHHIIiiII",
                       40,                 # header size
                       SIZE, 2 * SIZE,     # the height counts image and mask
                       1, 1,               # planes, bits per pixel
                       0,                  # uncompressed
                       len(xor_image) + len(and_mask),
                       0, 0,               # no resolution
                       2, 0)               # colours used, important
    image = info + palette + xor_image + and_mask
    header = struct.pack("<HHH", 0, 2, 1)  # reserved, type cursor, one image
    entry = struct.pack("<BBBBHHII", SIZE, SIZE, 2, 0, HOTSPOT[0], HOTSPOT[1],
                        len(image), len(header) + 16)
    return header + entry + image


def main(argv):
    out_dir = argv[1] if len(argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    for name, picture in (("xZoomIn.cur", X_ZOOM_IN), ("yZoomIn.cur", Y_ZOOM_IN)):
        data = cursor_file(picture)
        assert len(data) == 326, len(data)
        with open(os.path.join(out_dir, name), "wb") as out:
            out.write(data)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
