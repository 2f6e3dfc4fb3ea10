#!/usr/bin/env python3
"""The Windows installer's version information, read back with Debian's pefile (a PE reader that is not
ours): every string the file's properties and the consent prompt show, and the fixed file and
product versions.
    version_info.py <ov_ni-setup.exe> <the installer's title>"""
import sys

try:
    import pefile
except ImportError:
    print("SKIPPED: python3-pefile is not installed")
    sys.exit(77)

EXPECTED = {
    "FileDescription": sys.argv[2],
    "ProductName": "ov_ni",
    "ProductVersion": "2.8",
    "FileVersion": "2.8.0.0",
    "OriginalFilename": "ov_ni-setup.exe",
}

pe = pefile.PE(sys.argv[1])
strings = {}
for file_info in getattr(pe, "FileInfo", None) or []:
    for entry in file_info:
        for table in getattr(entry, "StringTable", []):
            for key, value in table.entries.items():
                strings[key.decode()] = value.decode()
failures = [f"{key} is {strings.get(key)!r}, not {value!r}"
            for key, value in EXPECTED.items() if strings.get(key) != value]
fixed = pe.VS_FIXEDFILEINFO[0] if getattr(pe, "VS_FIXEDFILEINFO", None) else None
if fixed is None:
    failures.append("no fixed version information")
else:
    for name, ms, ls in (("file", fixed.FileVersionMS, fixed.FileVersionLS),
                         ("product", fixed.ProductVersionMS, fixed.ProductVersionLS)):
        version = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        if version != (2, 8, 0, 0):
            failures.append(f"fixed {name} version is {version}, not (2, 8, 0, 0)")
for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print("version information:", ", ".join(f"{k}={strings[k]}" for k in EXPECTED))
