#!/usr/bin/env python3
"""Counts the calls that make Windows wait for the disk in a log of Wine's
relay channel (WINEDEBUG=+relay, with RelayInclude limited to RELAY_INCLUDE):

  flush calls          NtFlushBuffersFile (FlushFileBuffers, _commit, ...)
  refused flush calls  those of them that failed (Wine flushes no volume as a
                       whole: the setup program then flushes each file)
  write-through opens  NtCreateFile and NtOpenFile with FILE_WRITE_THROUGH
                       (CreateFileW with FILE_FLAG_WRITE_THROUGH)
  write-through moves  MoveFileExW and MoveFileWithProgressW with
                       MOVEFILE_WRITE_THROUGH

Prints one line per kind, "kind<TAB>count", and their total. Wine 8 does not
pass the last two on to the Linux file system (no O_SYNC open, no fsync), so
only a count of the calls shows what they cost on Windows.

  count_relay_flushes.py --relay-include   the value for RelayInclude
  count_relay_flushes.py RELAY.LOG
"""
import re
import sys

RELAY_INCLUDE = ";".join([
    "ntdll.NtFlushBuffersFile", "ntdll.NtCreateFile", "ntdll.NtOpenFile",
    "kernel32.MoveFileExW", "kernel32.MoveFileWithProgressW",
    "kernelbase.MoveFileExW", "kernelbase.MoveFileWithProgressW",
])

FILE_WRITE_THROUGH = 0x2
MOVEFILE_WRITE_THROUGH = 0x8
# The argument that holds the flags, counted from 0.
FLAG_ARGUMENT = {
    "ntcreatefile": 8,  # CreateOptions
    "ntopenfile": 5,  # OpenOptions
    "movefileexw": 2,
    "movefilewithprogressw": 4,
}

CALL = re.compile(r"Call (\w+)\.(\w+)\((.*)\) ret=[0-9a-fA-F]+\s*$")
RET = re.compile(r"^([0-9a-fA-F]+):Ret\s+ntdll\.NtFlushBuffersFile\(\) retval=([0-9a-fA-F]+)")
# Relay shows a string argument after its address as L"...".
STRING = re.compile(r'\s*L"(?:[^"\\]|\\.)*"')


def argument(args, index):
    """The low 32 bits of one argument: Wine prints each as a 64-bit word,
    whose upper half is whatever the register held for a 32-bit value."""
    values = STRING.sub("", args).split(",")
    return int(values[index], 16) & 0xFFFFFFFF if index < len(values) else 0


def count(lines):
    counts = {"flush calls": 0, "write-through opens": 0, "write-through moves": 0}
    refused = 0
    for line in lines:
        ret = RET.search(line)
        if ret:
            refused += int(ret.group(2), 16) != 0
            continue
        match = CALL.search(line)
        if not match:
            continue
        function, args = match.group(2).lower(), match.group(3)
        if function == "ntflushbuffersfile":
            counts["flush calls"] += 1
        elif function in ("ntcreatefile", "ntopenfile"):
            if argument(args, FLAG_ARGUMENT[function]) & FILE_WRITE_THROUGH:
                counts["write-through opens"] += 1
        elif function in FLAG_ARGUMENT:
            if argument(args, FLAG_ARGUMENT[function]) & MOVEFILE_WRITE_THROUGH:
                counts["write-through moves"] += 1
    counts["flushes"] = sum(counts.values())
    counts["refused flush calls"] = refused
    return counts


def main():
    if sys.argv[1:] == ["--relay-include"]:
        print(RELAY_INCLUDE)
        return 0
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    with open(sys.argv[1], errors="replace") as log:
        for kind, n in count(log).items():
            print(f"{kind}\t{n}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
