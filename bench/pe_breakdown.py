#!/usr/bin/env python3
"""Where the bytes of a Windows executable come from, read from the GNU ld map file of its link:
the input sections that the link kept, summed by library. Prints one Markdown table row per
group and the rest of the file (headers, alignment, symbol-free padding).
    pe_breakdown.py <executable> <map file> [payload object name ...]
The objects named last (the payload arrays) are counted as payloads, not as the program."""
import os
import re
import sys

GROUPS = [
    ("toolkit core", re.compile(r"libwx_mswu?_core")),
    ("toolkit base", re.compile(r"libwx_baseu?")),
    ("C++ runtime", re.compile(r"libstdc\+\+|libsupc\+\+")),
    ("C and compiler runtime", re.compile(r"libgcc|libwinpthread|libmingw|libmsvcrt|libucrt|libmoldname|/crt\w*\.o|/dllcrt|libpthread")),
    ("zlib", re.compile(r"/libz\.a")),
    ("import tables", re.compile(r"/lib(\w|-)+\.a\(.*\.o\)$")),
]
INPUT = re.compile(r"^ (\S+)?\s+0x[0-9a-f]+\s+0x([0-9a-f]+)\s+(\S.*)$")


def group_of(origin, section, payloads):
    if section.startswith(".rsrc"):
        return "resources"
    member = re.search(r"\(([^()]*)\)$", origin)
    name_of_object = member.group(1) if member else os.path.basename(origin)
    if any(name_of_object.startswith(name) for name in payloads):
        return "payloads"
    for name, pattern in GROUPS:
        if pattern.search(origin):
            return name
    return "the program"


def main():
    exe, map_file, payloads = sys.argv[1], sys.argv[2], sys.argv[3:]
    sizes = {}
    section = ""
    in_memory_map = False
    with open(map_file, errors="replace") as lines:
        for line in lines:
            if line.startswith("Linker script and memory map"):
                in_memory_map = True
                continue
            if not in_memory_map or line.startswith(" *fill*"):
                continue
            if re.match(r"^ \.\S+\s*$", line):  # a long section name, its numbers follow
                section = line.split()[0]
                continue
            match = INPUT.match(line)
            if not match:
                continue
            section = match.group(1) or section
            if section.startswith((".debug", ".stab", ".reloc")) or "0x0" == match.group(2):
                continue
            group = group_of(match.group(3), section, payloads)
            sizes[group] = sizes.get(group, 0) + int(match.group(2), 16)
    total = os.path.getsize(exe)
    counted = sum(sizes.values())
    print("| Part | Bytes | Share of the file |")
    print("|---|---|---|")
    for group, size in sorted(sizes.items(), key=lambda item: -item[1]):
        print(f"| {group} | {size:,} | {100 * size / total:.1f} % |")
    print(f"| headers, alignment, relocations | {total - counted:,} | {100 * (total - counted) / total:.1f} % |")
    own = total - sizes.get("payloads", 0)
    print(f"| **file** | {total:,} (own weight without payloads: {own:,}) | |")


main()
