#!/usr/bin/env python3
"""What the tool must make of a listing, for the measuring scripts to check
each run against: the rules applied one line at a time, to the lines read as
the tool reads them.

    reference_clean.py NAME...    # NAME.LST cleaned into NAME.WANT
"""
import sys

def read_lines(data):
    end = data.find(b"\x1a")
    data = data if end < 0 else data[:end]
    at, size = 0, len(data)
    while at < size:
        cr = data.find(b"\r", at)
        if cr < 0:
            return
        line = data[at:cr]
        if line[:1] == b"\n" and line[1:2] != b"\n":
            line = line[1:]
        if b"\n" not in line and len(line) <= 132:
            at = cr + 1
            yield line
            continue
        # The rare line: byte by byte, an LF dropped for each LF taken,
        # the bytes past 132 up to the CR skipped.
        stored = bytearray()
        while True:
            if at >= size:
                return
            byte = data[at]
            at += 1
            if byte == 10:
                if at >= size:
                    return
                byte = data[at]
                at += 1
            stored.append(byte)
            if byte == 13 or len(stored) == 133:
                break
        if stored[-1] != 13:
            cr = data.find(b"\r", at)
            if cr < 0:
                return
            at = cr + 1
        yield bytes(stored[:-1]) if stored[-1] == 13 else bytes(stored[:132])

def clean(lines):
    out = []
    lines = iter(lines)
    for line in lines:
        try:
            if line.startswith(b"\fMPASM"):
                for _ in range(3):
                    line = next(lines)
            if line.startswith(b"LOC  OBJECT CODE"):
                line = next(lines)
            if line.startswith(b"  VALUE"):
                for _ in range(2):
                    line = next(lines)
        except StopIteration:
            break
        if not line.startswith(b" " * 24 + b"M"):
            out.append(line + b"\r\n")
    return b"".join(out)

for name in sys.argv[1:]:
    open(name + ".WANT", "wb").write(clean(read_lines(open(name + ".LST", "rb").read())))
