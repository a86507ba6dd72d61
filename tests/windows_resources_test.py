#!/usr/bin/env python3
"""Reads back, with pefile rather than the build's own tools, what Windows shows of the .exe: the
version resource under Properties > Details, and the application manifest.
Usage: windows_resources_test.py EXE VERSION
"""
import os
import sys
import xml.etree.ElementTree as ElementTree

import pefile

WINDOWS_10_AND_11 = "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}"


def main():
    path, version = sys.argv[1], sys.argv[2]
    pe = pefile.PE(path)
    failures = []

    def expect(what, actual, wanted):
        if actual != wanted:
            failures.append(f"{what}: {actual!r}, not {wanted!r}")

    major, minor, patch = (int(part) for part in version.split("."))
    fixed = pe.VS_FIXEDFILEINFO[0]
    expect("FILEVERSION", (fixed.FileVersionMS, fixed.FileVersionLS), (major << 16 | minor, patch << 16))
    expect("PRODUCTVERSION", (fixed.ProductVersionMS, fixed.ProductVersionLS), (major << 16 | minor, patch << 16))
    strings = {}
    for info in pe.FileInfo[0]:
        for table in getattr(info, "StringTable", []):
            strings.update({key.decode(): value.decode() for key, value in table.entries.items()})
    expect("FileVersion", strings.get("FileVersion"), version)
    expect("ProductVersion", strings.get("ProductVersion"), version)
    # Each program's details are its own: quotient-search.exe's, or float-fractions.exe's.
    program = os.path.basename(path)
    expect("ProductName", strings.get("ProductName"), os.path.splitext(program)[0])
    expect("OriginalFilename", strings.get("OriginalFilename"), program)
    for key in ("FileDescription", "LegalCopyright"):
        if not strings.get(key):
            failures.append(f"{key}: missing")
    if "MIT" not in strings.get("LegalCopyright", ""):
        failures.append("LegalCopyright does not name the licence")

    # RT_MANIFEST, the one that the loader reads when the process starts (resource 1).
    manifests = [entry for entry in pe.DIRECTORY_ENTRY_RESOURCE.entries if entry.id == pefile.RESOURCE_TYPE["RT_MANIFEST"]]
    if len(manifests) != 1 or [entry.id for entry in manifests[0].directory.entries] != [1]:
        failures.append("not exactly one manifest, with resource id 1")
    else:
        data = manifests[0].directory.entries[0].directory.entries[0].data.struct
        manifest = ElementTree.fromstring(pe.get_data(data.OffsetToData, data.Size))
        levels = [element.get("level") for element in manifest.iter() if element.tag.endswith("requestedExecutionLevel")]
        expect("requestedExecutionLevel", levels, ["asInvoker"])
        systems = [element.get("Id") for element in manifest.iter() if element.tag.endswith("supportedOS")]
        expect("supportedOS", systems, [WINDOWS_10_AND_11])

    # A link time in the header would make every build differ.
    expect("TimeDateStamp", pe.FILE_HEADER.TimeDateStamp, 0)

    for failure in failures:
        print(f"FAIL: {path}: {failure}")
    if not failures:
        print(f"{path}: version {version}, its details and a manifest for Windows 10 and 11, asInvoker")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
