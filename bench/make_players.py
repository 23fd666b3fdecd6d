#!/usr/bin/env python3
"""make_players.py COUNT FILE: writes a player file of COUNT 136-byte records for the benches.

Names, locations, levels, gates and night counters vary from record to record (about one slot in
twenty is free, some players have display names); the bytes the game keeps for itself are filled
with arbitrary values. The same COUNT always gives the same file. make_sort_input.py takes its
players from players() below.
"""
import itertools
import struct
import sys

RECORD = 136


def players(count=None):
    """Yields (r, name, display, location, level, gate, nights) for each record in turn, r being
    the record's random number; endless when count is None."""
    seed = 12345
    for k in itertools.count() if count is None else range(count):
        seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
        r = seed
        name = b"" if r % 20 == 0 else b"Player %d" % k
        display = b"The Great %d" % (r % 997) if r % 7 == 0 else b""
        location = (r >> 3) % 1001000 - 1000
        level = (r >> 5) % 156 - 5
        gate = (r >> 7) % 4
        nights = (r >> 9) % 17 - 2
        yield r, name, display, location, level, gate, nights


def main():
    count = int(sys.argv[1])
    out = bytearray(RECORD * count)
    for k, (r, name, display, location, level, gate, nights) in enumerate(players(count)):
        base = k * RECORD
        # Arbitrary bytes for the ranges the nightly pass carries.
        out[base:base + RECORD] = (r.to_bytes(4, "little") * 34)
        out[base] = len(name)
        out[base + 1:base + 1 + len(name)] = name
        out[base + 89] = len(display)
        out[base + 90:base + 90 + len(display)] = display
        struct.pack_into("<i", out, base + 71, location)
        struct.pack_into("<h", out, base + 83, level)
        struct.pack_into("<H", out, base + 85, gate)
        struct.pack_into("<h", out, base + 87, nights)
    with open(sys.argv[2], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
