"""Builds compound files whose directory has any shape a hostile writer could give it.

A file is a list of directory entries; each is a dict with the name, the type (1 storage,
2 stream, 5 root), the left, right and child links (NONE for none) and, for a stream, its bytes.
Streams shorter than the mini-stream cutoff would have to go to the mini stream: these files
keep every stream either empty or at least 4096 bytes long, in sectors of their own.
"""
import struct

NONE = 0xFFFFFFFF
END_OF_CHAIN = 0xFFFFFFFE
FAT_SECTOR = 0xFFFFFFFD
DIFAT_SECTOR = 0xFFFFFFFC
FREE = 0xFFFFFFFF
SECTOR = 512
SIGNATURE = bytes.fromhex("D0CF11E0A1B11AE1")


def entry(name, kind, left=NONE, right=NONE, child=NONE, data=b""):
    return {"name": name, "type": kind, "left": left, "right": right, "child": child, "data": data}


def _entry_bytes(e, start):
    name = e["name"].encode("utf-16-le")
    raw = bytearray(128)
    raw[0:len(name)] = name
    struct.pack_into("<HBB", raw, 0x40, len(name) + 2, e["type"], 1)
    struct.pack_into("<III", raw, 0x44, e["left"], e["right"], e["child"])
    struct.pack_into("<IQ", raw, 0x74, start if e["data"] else END_OF_CHAIN, len(e["data"]))
    return bytes(raw)


def build(entries, directory_chain_loop=False):
    """The compound file of entries (entry 0 the root). directory_chain_loop makes the
    directory's sector chain end by pointing back at its first sector."""
    per_sector = SECTOR // 128
    directory_sectors = -(-len(entries) // per_sector)
    data_sectors = [-(-len(e["data"]) // SECTOR) for e in entries]
    payload = directory_sectors + sum(data_sectors)
    fat_sectors = difat_sectors = 0
    while True:
        total = payload + fat_sectors + difat_sectors
        need_fat = -(-total // (SECTOR // 4))
        need_difat = max(0, -(-(need_fat - 109) // (SECTOR // 4 - 1)))
        if (need_fat, need_difat) == (fat_sectors, difat_sectors):
            break
        fat_sectors, difat_sectors = need_fat, need_difat
    total = payload + fat_sectors + difat_sectors
    # Sectors in order: FAT, DIFAT, directory, stream data.
    fat = [FREE] * (fat_sectors * SECTOR // 4)
    for s in range(fat_sectors):
        fat[s] = FAT_SECTOR
    for s in range(fat_sectors, fat_sectors + difat_sectors):
        fat[s] = DIFAT_SECTOR
    first_directory = fat_sectors + difat_sectors
    for s in range(first_directory, first_directory + directory_sectors):
        fat[s] = s + 1
    fat[first_directory + directory_sectors - 1] = first_directory if directory_chain_loop else END_OF_CHAIN
    starts, at = [], first_directory + directory_sectors
    for count in data_sectors:
        starts.append(at)
        for s in range(at, at + count):
            fat[s] = s + 1
        if count:
            fat[at + count - 1] = END_OF_CHAIN
        at += count

    header = bytearray(SECTOR)
    header[0:8] = SIGNATURE
    struct.pack_into("<HHHHH", header, 0x18, 0x3E, 3, 0xFFFE, 9, 6)
    struct.pack_into("<IIIIIIIII", header, 0x28, 0, fat_sectors, first_directory, 0, 4096, END_OF_CHAIN, 0,
                     fat_sectors if difat_sectors else END_OF_CHAIN, difat_sectors)
    listed = list(range(fat_sectors))
    head = listed[:109] + [FREE] * (109 - min(109, len(listed)))
    struct.pack_into("<109I", header, 0x4C, *head)

    out = bytearray(header)
    out += struct.pack("<%dI" % len(fat), *fat)
    rest = listed[109:]
    per_difat = SECTOR // 4 - 1
    for d in range(difat_sectors):
        chunk = rest[d * per_difat:(d + 1) * per_difat]
        chunk += [FREE] * (per_difat - len(chunk))
        following = fat_sectors + d + 1 if d + 1 < difat_sectors else END_OF_CHAIN
        out += struct.pack("<%dI" % (per_difat + 1), *chunk, following)
    directory = b"".join(_entry_bytes(e, s) for e, s in zip(entries, starts))
    out += directory + bytes(directory_sectors * SECTOR - len(directory))
    for e in entries:
        if e["data"]:
            out += e["data"] + bytes(-len(e["data"]) % SECTOR)
    assert len(out) == SECTOR * (1 + total)
    return bytes(out)


def names(count):
    """count stream names, in the format's order (shorter first)."""
    return ["s%d" % i for i in range(count)]


def chain(count, link="right", streams=True):
    """A root whose children are linked in one chain of left or right siblings."""
    entries = [entry("Root Entry", 5, child=1 if count else NONE)]
    for i, name in enumerate(names(count)):
        nxt = i + 2 if i + 1 < count else NONE
        entries.append(entry(name, 2, **{link: nxt}))
    return entries


def balanced(count):
    """A root whose children form a balanced sibling tree."""
    entries = [entry("Root Entry", 5)] + [entry(n, 2) for n in names(count)]
    order = sorted(range(1, count + 1), key=lambda i: (len(entries[i]["name"]), entries[i]["name"].upper()))

    def place(lo, hi):
        if lo >= hi:
            return NONE
        mid = (lo + hi) // 2
        node = order[mid]
        # Built bottom-up with an explicit stack would be overkill: the depth is logarithmic.
        entries[node]["left"] = place(lo, mid)
        entries[node]["right"] = place(mid + 1, hi)
        return node

    entries[0]["child"] = place(0, count)
    return entries


def nested(depth):
    """Storages each holding the next, depth deep."""
    entries = [entry("Root Entry", 5, child=1)]
    for i in range(depth):
        entries.append(entry("d%d" % i, 1, child=i + 2 if i + 1 < depth else NONE))
    return entries


def cycle():
    """Two streams that name each other as their right sibling."""
    return [entry("Root Entry", 5, child=1), entry("a", 2, right=2), entry("b", 2, right=1)]
