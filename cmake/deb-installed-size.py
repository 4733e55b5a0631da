#!/usr/bin/env python3
"""Sets a .deb's Installed-Size as dpkg-gencontrol counts it: each regular
file and symbolic link its size in KiB, rounded up, and each other entry,
folders and the package's own folder among them, 1. CPack counts
the folders' own sizes on the disk it builds on (4 KiB each on ext4, a few
bytes on a tmpfs), so the same package would differ by where it was made.
Only the control member changes; it keeps its entries' order, times,
owners and modes, and the archive its members' headers.

  deb-installed-size.py PACKAGE.deb
"""
import gzip
import io
import sys
import tarfile


def ar_members(data):
    """The ar archive's members: (header, body), in order."""
    if not data.startswith(b"!<arch>\n"):
        sys.exit("not an ar archive")
    members, at = [], 8
    while at < len(data):
        header = data[at:at + 60]
        size = int(header[48:58])
        body = data[at + 60:at + 60 + size]
        members.append((header, body))
        at += 60 + size + size % 2
    return members


def installed_kib(data_tar):
    """As dpkg-gencontrol counts the package's folder: the folder itself,
    which the archive has no entry for, and a hard link's content once."""
    def kib(entry):
        if entry.islnk():
            return 0
        return -(-entry.size // 1024) if entry.isfile() or entry.issym() else 1
    with tarfile.open(fileobj=io.BytesIO(data_tar)) as tar:
        members = tar.getmembers()
        top = 0 if any(entry.name in (".", "./") for entry in members) else 1
        return top + sum(kib(entry) for entry in members)


def with_installed_size(control_tar_gz, kib):
    source = tarfile.open(fileobj=io.BytesIO(gzip.decompress(control_tar_gz)))
    out = io.BytesIO()
    with tarfile.open(fileobj=out, mode="w", format=source.format) as tar:
        for entry in source.getmembers():
            body = source.extractfile(entry).read() if entry.isfile() else None
            if entry.name.lstrip("./") == "control":
                lines = [("Installed-Size: %d" % kib) if line.startswith("Installed-Size:")
                         else line for line in body.decode().split("\n")]
                body = "\n".join(lines).encode()
                entry.size = len(body)
            tar.addfile(entry, io.BytesIO(body) if body is not None else None)
    source.close()
    return gzip.compress(out.getvalue(), compresslevel=9, mtime=0)


def main(path):
    data = open(path, "rb").read()
    members = ar_members(data)
    bodies = {header[:16].decode().strip().rstrip("/"): body for header, body in members}
    data_tar = next(body for name, body in bodies.items() if name.startswith("data.tar"))
    if "data.tar.gz" in bodies:
        data_tar = gzip.decompress(data_tar)
    kib = installed_kib(data_tar)
    out = bytearray(b"!<arch>\n")
    for header, body in members:
        if header[:16].decode().strip().rstrip("/") == "control.tar.gz":
            body = with_installed_size(body, kib)
            header = header[:48] + b"%-10d" % len(body) + header[58:]
        out += header + body + (b"\n" if len(body) % 2 else b"")
    open(path, "wb").write(bytes(out))


if __name__ == "__main__":
    main(sys.argv[1])
