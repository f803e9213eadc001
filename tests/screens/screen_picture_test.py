"""screen-picture draws what a dump or a captured terminal screen holds: the picture's size, a cell's
background and foreground colours, box lines that reach their cell's edges, the SGR colour forms of a capture.

    screen_picture_test.py --tool BUILD/bin/screen-picture --dumps tests/screens
"""
import argparse
import os
import struct
import sys
import tempfile
import unittest
import zlib

TOOL = None
DUMPS = None
CELL_W, CELL_H = 10, 20


def read_png(path):
    """(width, height, rows of (r, g, b) pixels) of an 8-bit RGB or RGBA PNG file."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat = 8, b""
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height, depth, colour = struct.unpack(">IIBB", body[:10])
            assert depth == 8 and colour in (2, 6), (depth, colour)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    bpp = 3 if colour == 2 else 4
    raw = zlib.decompress(idat)
    stride = width * bpp
    rows, previous = [], bytearray(stride)
    for y in range(height):
        kind = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - bpp] if i >= bpp else 0
            b = previous[i]
            c = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(line[x * bpp:x * bpp + 3]) for x in range(width)])
        previous = line
    return width, height, rows


def draw(*args):
    out = os.path.join(tempfile.mkdtemp(), "screen.png")
    status = os.spawnv(os.P_WAIT, TOOL, [TOOL] + list(args) + [out])
    assert status == 0, status
    return read_png(out)


def at(rows, row, col, dx=CELL_W // 2, dy=CELL_H // 2):
    """A pixel of a cell (row and column from 1), by default its middle."""
    return rows[(row - 1) * CELL_H + dy][(col - 1) * CELL_W + dx]


class ScreenPictureTest(unittest.TestCase):
    def test_a_dump_in_the_pc_colours(self):
        width, height, rows = draw(os.path.join(DUMPS, "talmero-menu.dump"))
        self.assertEqual((width, height), (800, 500))
        self.assertEqual(at(rows, 4, 24), (0xAA, 0x00, 0x00))  # the title's red background
        self.assertEqual(at(rows, 1, 1), (0, 0, 0))
        self.assertEqual(at(rows, 10, 30, dy=2), (0x00, 0x00, 0xAA))  # blue inside the box
        # The box's left edge (column 11, a single vertical line) runs through its cell from top to bottom.
        for dy in (0, CELL_H // 2, CELL_H - 1):
            self.assertEqual(at(rows, 10, 11, dy=dy), (0xFF, 0xFF, 0xFF))
        # Its top (a double line) reaches both sides of the cell.
        top = [at(rows, 2, 30, dx=dx, dy=dy) for dx in (0, CELL_W - 1) for dy in range(CELL_H)]
        self.assertIn((0xFF, 0xFF, 0xFF), top)

    def test_a_captured_terminal_screen_with_sgr_colours(self):
        capture = os.path.join(tempfile.mkdtemp(), "capture.txt")
        with open(capture, "w", encoding="utf-8") as f:
            f.write("\x1b[38;2;255;0;0;48;5;21m\u2588\u2580\x1b[0mA\x1b[1;34;47mB\x1b[7mC\n"
                    "\x1b[48;5;244m  \n")
        width, height, rows = draw("--ansi", capture)
        self.assertEqual((width, height), (800, 40))
        self.assertEqual(at(rows, 1, 1), (255, 0, 0))                  # a full block in its truecolour
        self.assertEqual(at(rows, 1, 2, dy=2), (255, 0, 0))            # the upper half block
        self.assertEqual(at(rows, 1, 2, dy=CELL_H - 2), (0, 0, 0xFF))  # over xterm's colour 21
        self.assertEqual(at(rows, 1, 4, dy=1), (0xAA, 0xAA, 0xAA))     # grey (ANSI white) behind B
        self.assertEqual(at(rows, 1, 5, dy=1), (0x55, 0x55, 0xFF))     # reversed: bold blue behind C
        self.assertEqual(at(rows, 2, 80), (128, 128, 128))             # the rest of the row in colour 244


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--tool", required=True)
    parser.add_argument("--dumps", required=True)
    args, rest = parser.parse_known_args()
    TOOL, DUMPS = args.tool, args.dumps
    unittest.main(argv=[sys.argv[0]] + rest)
