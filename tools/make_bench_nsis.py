#!/usr/bin/env python3
"""Writes an NSIS script that installs the files of a payload manifest, the
peer installer of the setup benchmark (scripts/bench.sh).

    make_bench_nsis.py MANIFEST OUT.nsi --compressor bzip2|lzma --output INSTALLER.exe

The manifest is pack_payload.py's ("source | destination | kind [| name]",
sources relative to the manifest). Destinations map to NSIS's folders:
<InstallPath> to $INSTDIR, <CommonData> to the common application data,
<Temporary> to the installer's own temporary folder; the other macros the
benchmark does not use. The installer is silent, solid-compressed and 64-bit.
"""

import argparse
import os
import sys

FOLDERS = {
    "<InstallPath>": "$INSTDIR",
    "<CommonData>": "$APPDATA",  # with SetShellVarContext all: the common folder
    "<Temporary>": "$PLUGINSDIR",
    "<SamplePath>": "$INSTDIR\\Examples",
}


def nsis_folder(destination):
    head, _, rest = destination.partition("\\")
    if head not in FOLDERS:
        raise SystemExit(f"make_bench_nsis: no NSIS folder for {head}")
    return FOLDERS[head] + ("\\" + rest if rest else "")


def main(argv):
    p = argparse.ArgumentParser()
    p.add_argument("manifest")
    p.add_argument("out")
    p.add_argument("--compressor", choices=["bzip2", "lzma"], required=True)
    p.add_argument("--output", required=True)
    args = p.parse_args(argv)
    base = os.path.dirname(os.path.abspath(args.manifest))
    lines = [
        # 64-bit: a 32-bit installer cannot run where only 64-bit Wine does.
        "Target amd64-unicode",
        f"SetCompressor /SOLID {args.compressor}",
        "RequestExecutionLevel admin",
        'Name "Orvanta benchmark"',
        f'OutFile "{args.output}"',
        'InstallDir "$PROGRAMFILES64\\Morvane\\Orvanta 7"',
        "SilentInstall silent",
        "Section",
        "SetShellVarContext all",
        "InitPluginsDir",
    ]
    current = None
    with open(args.manifest, encoding="utf-8") as m:
        for raw in m:
            line = raw.strip()
            if not line or line.startswith("#"):
                continue
            fields = [f.strip() for f in line.split("|")]
            source, destination = fields[0], fields[1]
            name = fields[3] if len(fields) > 3 else os.path.basename(source)
            folder = nsis_folder(destination)
            if folder != current:
                lines.append(f'SetOutPath "{folder}"')
                current = folder
            path = source if os.path.isabs(source) else os.path.join(base, source)
            lines.append(f'File "/oname={name}" "{path}"')
    lines.append("SectionEnd")
    with open(args.out, "w", encoding="utf-8") as f:
        f.write("\n".join(lines) + "\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
