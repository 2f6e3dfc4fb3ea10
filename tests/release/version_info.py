#!/usr/bin/env python3
"""The Windows installer's version information, read back with Debian's pefile (a PE reader that is not
ours): every string the file's properties and the consent prompt show, the fixed file and
product versions, against the version that the build was made with, and the Windows versions its
manifest declares supported (Windows 10 and 11, so that Windows gives it no compatibility
behaviour of older versions).
    version_info.py <ov_ni-setup.exe> <the project's version> <the installer's title>"""
import sys
import xml.etree.ElementTree as ElementTree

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
# One GUID stands for Windows 10 and 11.
WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"
resources = pe.DIRECTORY_ENTRY_RESOURCE.entries if hasattr(pe, "DIRECTORY_ENTRY_RESOURCE") else []
manifests = [pe.get_data(language.data.struct.OffsetToData, language.data.struct.Size)
             for kind in resources
             if kind.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]
             for name in kind.directory.entries for language in name.directory.entries]
if len(manifests) != 1:
    failures.append(f"{len(manifests)} manifests, not one")
else:
    supported = [element.get("Id") for element in ElementTree.fromstring(manifests[0]).iter()
                 if element.tag.endswith("}supportedOS")]
    if supported != [WINDOWS_10_AND_11]:
        failures.append(f"the manifest declares the supported Windows versions {supported}, not {[WINDOWS_10_AND_11]}")
for failure in failures:
    print("FAIL:", failure)
if failures:
    sys.exit(1)
print("version information:", ", ".join(f"{k}={strings[k]}" for k in EXPECTED))
