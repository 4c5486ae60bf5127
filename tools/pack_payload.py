#!/usr/bin/env python3
"""Writes the setup program's payload archive.

The payload is one bzip2 stream whose content is:

    u64 header_len   bytes from offset 0 up to the first file body
    u32 count        number of entry records
    count records    u32 n, n UTF-16LE units (source path),
                     u32 m, m UTF-16LE units (destination folder),
                     u32 kind, u64 size, u32 crc32
    bodies           back to back in record order

All integers are little-endian. The CRC-32 is zlib's.

Input is a manifest, one entry a line, fields separated by "|":

    source | destination folder | kind [| stored name]

- source: the file to pack, relative to --base (default: the manifest's
  folder); "-" or an empty field packs an empty file;
- destination folder: as the setup program reads it, e.g.
  "<InstallPath>\\Bin" ("/" is written as "\\");
- kind: normal, program, uninstaller, keep_existing, skip_on_update,
  temporary, or the number;
- stored name: the source path written into the record (default: the
  source's file name). Only its last element names the installed file.

Blank lines and lines starting with "#" are ignored.

    pack_payload.py MANIFEST -o payload.bz2 [--base DIR] [--level 1-9]
                    [--raw] [--depfile FILE]
    pack_payload.py --list payload.bz2

--raw writes the archive without the bzip2 stream (for tools and tests).
"""

import argparse
import bz2
import os
import struct
import sys
import zlib

KINDS = {
    "normal": 0,
    "program": 1,
    "uninstaller": 2,
    "keep_existing": 3,
    "skip_on_update": 4,
    "temporary": 5,
}

CHUNK = 1 << 20


class ManifestError(Exception):
    pass


def parse_kind(text, where):
    text = text.strip()
    if text in KINDS:
        return KINDS[text]
    try:
        value = int(text, 0)
    except ValueError:
        raise ManifestError(f"{where}: unknown kind '{text}'") from None
    if not 0 <= value <= 0xFFFFFFFF:
        raise ManifestError(f"{where}: kind {value} out of range")
    return value


def read_manifest(path, base):
    entries = []
    with open(path, encoding="utf-8-sig") as f:
        for number, line in enumerate(f, 1):
            where = f"{path}:{number}"
            line = line.rstrip("\r\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            fields = [x.strip() for x in line.split("|")]
            if len(fields) not in (3, 4):
                raise ManifestError(f"{where}: expected 'source | destination | kind [| name]'")
            source, destination, kind = fields[:3]
            kind = parse_kind(kind, where)
            if not destination:
                raise ManifestError(f"{where}: empty destination folder")
            file = None
            if source and source != "-":
                file = source if os.path.isabs(source) else os.path.join(base, source)
                if not os.path.isfile(file):
                    raise ManifestError(f"{where}: no such file: {file}")
            name = fields[3] if len(fields) == 4 and fields[3] else None
            if name is None:
                if file is None:
                    raise ManifestError(f"{where}: an empty entry needs a stored name")
                name = os.path.basename(source.replace("\\", "/"))
            entries.append((file, name, destination.replace("/", "\\"), kind))
    return entries


def utf16(text):
    data = text.encode("utf-16-le", "surrogatepass")
    return struct.pack("<I", len(data) // 2) + data


def file_facts(file):
    """Size and CRC-32 of a file (None: empty)."""
    if file is None:
        return 0, 0
    size, crc = 0, 0
    with open(file, "rb") as f:
        while True:
            block = f.read(CHUNK)
            if not block:
                break
            size += len(block)
            crc = zlib.crc32(block, crc)
    return size, crc & 0xFFFFFFFF


def build_header(entries):
    records = []
    facts = []
    for file, name, destination, kind in entries:
        size, crc = file_facts(file)
        facts.append(size)
        records.append(utf16(name) + utf16(destination) + struct.pack("<IQI", kind, size, crc))
    body = b"".join(records)
    header_len = 12 + len(body)
    return struct.pack("<QI", header_len, len(entries)) + body, facts


def write_payload(entries, out, level, raw):
    header, sizes = build_header(entries)
    compressor = None if raw else bz2.BZ2Compressor(level)

    def put(data):
        if compressor is None:
            out.write(data)
        else:
            packed = compressor.compress(data)
            if packed:
                out.write(packed)

    put(header)
    for (file, _name, _dest, _kind), size in zip(entries, sizes):
        if file is None:
            continue
        written = 0
        with open(file, "rb") as f:
            while True:
                block = f.read(CHUNK)
                if not block:
                    break
                written += len(block)
                put(block)
        if written != size:
            raise ManifestError(f"{file} changed while it was packed")
    if compressor is not None:
        out.write(compressor.flush())
    return len(header) + sum(sizes)


def list_payload(path):
    with open(path, "rb") as f:
        data = f.read()
    if data[:3] == b"BZh":
        data = bz2.decompress(data)
    header_len, count = struct.unpack_from("<QI", data, 0)
    pos = 12
    offset = header_len

    def text(pos):
        (n,) = struct.unpack_from("<I", data, pos)
        return data[pos + 4:pos + 4 + 2 * n].decode("utf-16-le", "surrogatepass"), pos + 4 + 2 * n

    print(f"header_len {header_len}, {count} entries, total {len(data)} bytes")
    for _ in range(count):
        name, pos = text(pos)
        dest, pos = text(pos)
        kind, size, crc = struct.unpack_from("<IQI", data, pos)
        pos += 16
        ok = zlib.crc32(data[offset:offset + size]) & 0xFFFFFFFF == crc
        print(f"{dest}\\{name.replace('/', chr(92)).split(chr(92))[-1]}  kind {kind}  size {size}  crc {crc:08x}{'' if ok else '  BAD CRC'}")
        offset += size


def main(argv):
    parser = argparse.ArgumentParser(description="Writes the setup program's payload archive.")
    parser.add_argument("manifest", nargs="?")
    parser.add_argument("-o", "--output")
    parser.add_argument("--base", help="folder the manifest's sources are relative to")
    parser.add_argument("--level", type=int, default=9, choices=range(1, 10), metavar="1-9",
                        help="bzip2 block size (default 9)")
    parser.add_argument("--raw", action="store_true", help="write the archive without bzip2")
    parser.add_argument("--depfile", help="write a Makefile-style dependency file")
    parser.add_argument("--list", metavar="PAYLOAD", help="list an archive and check its CRC-32s")
    args = parser.parse_args(argv)

    if args.list:
        list_payload(args.list)
        return 0
    if not args.manifest or not args.output:
        parser.error("a manifest and -o OUTPUT are needed")

    base = args.base or os.path.dirname(os.path.abspath(args.manifest))
    try:
        entries = read_manifest(args.manifest, base)
        temp = args.output + ".tmp"
        with open(temp, "wb") as out:
            write_payload(entries, out, args.level, args.raw)
        os.replace(temp, args.output)
    except (ManifestError, OSError) as e:
        print(f"pack_payload: {e}", file=sys.stderr)
        return 1

    if args.depfile:
        def esc(p):
            return os.path.abspath(p).replace("\\", "/").replace(" ", "\\ ")
        deps = [args.manifest] + [file for file, *_ in entries if file]
        with open(args.depfile, "w", encoding="utf-8") as d:
            d.write(esc(args.output) + ": " + " \\\n  ".join(esc(p) for p in deps) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
