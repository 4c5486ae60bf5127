#!/usr/bin/env python3
"""Writes a copy of a payload archive whose N-th entry (from 0) carries a
wrong CRC-32, still as one intact bzip2 stream: the setup program then writes
the entries before it and fails on that one, as with a file damaged on its way
to the disk. For the tests of the installation's rollback.

    damage_payload.py PAYLOAD.bz2 -o DAMAGED.bz2 [--entry N]
"""

import argparse
import bz2
import struct
import sys


def damage(data, index):
    count = struct.unpack_from("<I", data, 8)[0]
    if index >= count:
        raise ValueError(f"the archive has {count} entries")
    pos = 12
    for i in range(count):
        for _ in range(2):  # source path, destination folder
            n = struct.unpack_from("<I", data, pos)[0]
            pos += 4 + 2 * n
        crc_at = pos + 4 + 8  # after kind and size
        if i == index:
            crc = struct.unpack_from("<I", data, crc_at)[0]
            struct.pack_into("<I", data, crc_at, crc ^ 0xA5A5A5A5)
            return
        pos = crc_at + 4


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("payload")
    parser.add_argument("-o", "--output", required=True)
    parser.add_argument("--entry", type=int, default=2)
    args = parser.parse_args()
    with open(args.payload, "rb") as f:
        data = bytearray(bz2.decompress(f.read()))
    try:
        damage(data, args.entry)
    except (ValueError, struct.error) as e:
        print(f"damage_payload: {e}", file=sys.stderr)
        return 1
    with open(args.output, "wb") as f:
        f.write(bz2.compress(bytes(data), 9))
    return 0


if __name__ == "__main__":
    sys.exit(main())
