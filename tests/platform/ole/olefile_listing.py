"""Lists a compound file as an independent reader (Debian's python3-olefile) sees it: its sector
size and version, the root's class, then every storage with its class and every stream with its
size and content (hex when short or when "hex" follows the file name, a byte sum otherwise), in
the reader's order."""
import sys

import olefile


def printable(name):
    return "".join(c if c.isprintable() else "\\x%02x" % ord(c) for c in name)


full = len(sys.argv) > 2 and sys.argv[2] == "hex"
with olefile.OleFileIO(sys.argv[1]) as ole:
    print("sectors %d version %d" % (ole.sector_size, ole.dll_version))
    print("root clsid %s" % ole.root.clsid)
    for path in ole.listdir(streams=True, storages=True):
        name = "/".join(printable(part) for part in path)
        if ole.get_type(path) == olefile.STGTY_STORAGE:
            print("storage %s clsid %s" % (name, ole.getclsid(path)))
        else:
            data = ole.openstream(path).read()
            shown = data.hex() if full or len(data) <= 32 else "sum %d" % sum(data)
            print("stream %s %d %s" % (name, len(data), shown))
