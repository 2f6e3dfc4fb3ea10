#!/usr/bin/env python3
"""The Windows installer's version information, read back with Debian's pefile (a PE reader that is not
ours): every string the file's properties and the consent prompt show, and the fixed file and
product versions, against the version that the build was made with.
    version_info.py <ov_ni-setup.exe> <the project's version> <the installer's title>"""
import sys

try:
    import pefile
except ImportError:
    print("SKIPPED: python3-pefile is not installed")
    sys.exit(77)

executable, version, title = sys.argv[1:4]
if version not in title:
    print(f"FAIL: the title {title!r} does not carry the version {version!r}")
    sys.exit(1)
# Windows' file version has four numbers; the ones the project's version leaves out are 0.
numbers = tuple(int(part) for part in version.split(".")) + (0, 0, 0)
numbers = numbers[:4]
EXPECTED = {
    "FileDescription": title,
    "ProductName": "ov_ni",
    "ProductVersion": version,
    "FileVersion": ".".join(map(str, numbers)),
    "OriginalFilename": "ov_ni-setup.exe",
}

pe = pefile.PE(executable)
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
        found = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        if found != numbers:
            failures.append(f"fixed {name} version is {found}, not {numbers}")
for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print("version information:", ", ".join(f"{k}={strings[k]}" for k in EXPECTED))
