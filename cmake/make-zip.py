#!/usr/bin/env python3
"""Packs files into a ZIP that is the same bytes on every build of one commit.

    make-zip.py OUTPUT.zip TOP FILE...

Each file goes under the folder TOP, in the order of their names, dated
SOURCE_DATE_EPOCH (1980-01-01 when it is not set), with mode 0755 for an
.exe and 0644 for the rest, and no owner or other extra field.
"""
import os
import sys
import time
import zipfile

EARLIEST_ZIP_DATE = 315532800  # 1980-01-01, the first date a ZIP entry can hold


def entry(name, date, mode):
    info = zipfile.ZipInfo(name, date)
    info.create_system = 3  # Unix, so that the mode below counts
    info.external_attr = mode << 16
    info.compress_type = zipfile.ZIP_DEFLATED
    return info


def main(output, top, *files):
    epoch = int(os.environ.get("SOURCE_DATE_EPOCH", EARLIEST_ZIP_DATE))
    date = time.gmtime(max(epoch, EARLIEST_ZIP_DATE))[:6]
    partial = output + ".part"
    with zipfile.ZipFile(partial, "w") as archive:
        folder = entry(top + "/", date, 0o40755)
        folder.external_attr |= 0x10  # the MS-DOS folder attribute
        archive.writestr(folder, b"")
        for path in sorted(files, key=os.path.basename):
            name = os.path.basename(path)
            mode = 0o100755 if name.endswith(".exe") else 0o100644
            with open(path, "rb") as source:
                archive.writestr(entry(top + "/" + name, date, mode), source.read(), compresslevel=9)
    os.replace(partial, output)


if __name__ == "__main__":
    main(*sys.argv[1:])
