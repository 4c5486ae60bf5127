#!/usr/bin/env python3
"""Writes the files of the payload reader's benchmark and their manifest.

    make_bench_payload.py OUTDIR [--megabytes N] [--prepend MANIFEST]

Mixed files, about N MB in all (default 110): text logs, incompressible
binaries, patterned binaries with noise, and a couple of thousand small
files, deterministic from a fixed seed. OUTDIR/manifest.txt lists them for
pack_payload.py, after the lines of the --prepend manifest (whose sources
must then be absolute paths).
"""

import argparse
import os
import random
import sys

MB = 1 << 20


def text_file(r, size):
    words = ["orvanta", "morvane", "texture", "vertex", "render", "scene", "light", "shadow", "mesh", "layer",
             "0.5", "1024", "true", "false", "node", "camera", "export", "import", "material", "brush"]
    lines, n = [], 0
    i = 0
    while n < size:
        line = "%08d %s %s=%d %s\n" % (i, r.choice(words), r.choice(words), r.randrange(100000),
                                        " ".join(r.choice(words) for _ in range(r.randrange(3, 12))))
        lines.append(line)
        n += len(line)
        i += 1
    return "".join(lines).encode()[:size]


def patterned_file(r, size):
    block = bytes(r.randrange(256) for _ in range(512))
    out = bytearray()
    while len(out) < size:
        chunk = bytearray(block)
        for _ in range(16):
            chunk[r.randrange(len(chunk))] = r.randrange(256)
        out += chunk
    return bytes(out[:size])


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("outdir")
    p.add_argument("--megabytes", type=int, default=110)
    p.add_argument("--prepend")
    args = p.parse_args(argv)
    r = random.Random(20261215)
    os.makedirs(args.outdir, exist_ok=True)
    budget = args.megabytes * MB
    plan = []  # (name, dest, kind, maker, size)
    for i in range(16):
        plan.append((f"doc{i:02}.txt", "<InstallPath>\\Docs", "normal", text_file, int(budget * 0.35 / 16)))
    for i in range(8):
        plan.append((f"lib{i:02}.dll", "<InstallPath>\\Bin", "normal", lambda r, n: r.randbytes(n), int(budget * 0.30 / 8)))
    for i in range(8):
        plan.append((f"tex{i:02}.bin", "<CommonData>\\Morvane\\Textures", "keep_existing", patterned_file,
                     int(budget * 0.25 / 8)))
    small_budget = int(budget * 0.10)
    i = 0
    while small_budget > 0:
        size = min(small_budget, r.choice([0, 200, 1500, 4096, 9000, 30000, 70000]))
        kind = r.choice([text_file, patterned_file, lambda r, n: r.randbytes(n)])
        plan.append((f"s{i:05}.dat", f"<InstallPath>\\Data\\{i % 40:02}", "normal", kind, size))
        small_budget -= size
        i += 1

    lines = []
    if args.prepend:
        with open(args.prepend, encoding="utf-8") as first:
            lines += [line.rstrip("\n") for line in first]
    for name, dest, kind, maker, size in plan:
        path = os.path.join(args.outdir, name)
        with open(path, "wb") as f:
            f.write(maker(r, size))
        lines.append(f"{name} | {dest} | {kind}")
    with open(os.path.join(args.outdir, "manifest.txt"), "w", encoding="utf-8") as m:
        m.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
