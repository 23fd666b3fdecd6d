#!/usr/bin/env python3
"""make_sort_input.py COUNT FILE SHUFFLED: writes the sort input of the bulletin, as ksmaint writes
it from the players of make_players.py, cut to its first COUNT distinct lines, to FILE (in the order
of the player file) and the same lines in a random order to SHUFFLED.

A line is the location right-aligned in 6, the shown name (the display name when there is one),
"*", the level and CR LF; free slots give no line. The same COUNT always gives the same files.
"""
import os
import random
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from make_players import players  # noqa: E402


def main():
    count = int(sys.argv[1])
    lines, seen = [], set()
    for _, name, display, location, level, _, _ in players():
        if len(lines) == count:
            break
        if not name:
            continue
        line = b"%6d%s*%d\r\n" % (location, display or name, level)
        if line not in seen:
            seen.add(line)
            lines.append(line)
    with open(sys.argv[2], "wb") as f:
        f.write(b"".join(lines))
    random.Random(19950105).shuffle(lines)
    with open(sys.argv[3], "wb") as f:
        f.write(b"".join(lines))


if __name__ == "__main__":
    main()
