#!/usr/bin/env python3
"""make_questions.py COUNT FILE: writes a question file of COUNT 308-byte records for the benches.

Every text holds bytes of every value (0x00 to 0xFF, so that the export writes glyphs of one, two
and three UTF-8 bytes and quotes many fields), with lengths from 0 to the capacity; the correct
answer runs through 1 to 5. The same COUNT always gives the same file.
"""
import random
import sys

RECORD = 308
TEXTS = [(0, 125)] + [(126 + 36 * i, 35) for i in range(5)]


def main():
    count = int(sys.argv[1])
    rng = random.Random(308)
    out = bytearray(RECORD * count)
    for k in range(count):
        at = k * RECORD
        for offset, capacity in TEXTS:
            length = rng.randint(0, capacity)
            out[at + offset] = length
            out[at + offset + 1:at + offset + 1 + length] = rng.randbytes(length)
        out[at + 306] = 1 + k % 5
    with open(sys.argv[2], "wb") as f:
        f.write(out)


main()
