"""The pack file format as the tests and benchmarks write it,
apart from the reader: the three signatures swapped where the records are
(found by walking the end record, the central directory and the local
headers), and entry data combined with the key for a scrambled pack."""
import struct

STANDARD = {1: b"PK\x03\x04", 2: b"PK\x01\x02", 3: b"PK\x05\x06"}


def pack_signature(n, scrambled):
    return bytes([0x45, 0x25 if scrambled else 0x24, n, n])


def records(data, signatures):
    """(end record offset, central header offsets, [(local offset, data offset, compressed size)])."""
    end = data.rfind(signatures[3])
    assert end >= 0 and end + 22 <= len(data), "no end record"
    count, cd_size, cd_offset = struct.unpack_from("<HII", data, end + 10)
    centrals, locals_ = [], []
    at = cd_offset
    for _ in range(count):
        assert data[at:at + 4] == signatures[2], "bad central header"
        csize, = struct.unpack_from("<I", data, at + 20)
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        local, = struct.unpack_from("<I", data, at + 42)
        assert data[local:local + 4] == signatures[1], "bad local header"
        ln, lm = struct.unpack_from("<HH", data, local + 26)
        centrals.append(at)
        locals_.append((local, local + 30 + ln + lm, csize))
        at += 46 + n + m + k
    return end, centrals, locals_


def swap(data, from_sigs, to_sigs, key):
    out = bytearray(data)
    end, centrals, locals_ = records(data, from_sigs)
    out[end:end + 4] = to_sigs[3]
    for at in centrals:
        out[at:at + 4] = to_sigs[2]
    # Each local header once, though several central records may name it.
    for local, start, size in sorted(set(locals_)):
        out[local:local + 4] = to_sigs[1]
        if key:
            for j in range(size):
                out[start + j] ^= key[(start + j) % len(key)]
    return bytes(out)


def pack_to_zip(pack, key):
    scrambled = pack[:4] == pack_signature(1, True)
    sigs = {n: pack_signature(n, scrambled) for n in (1, 2, 3)}
    return swap(pack, sigs, STANDARD, key if scrambled else b"")


def zip_to_pack(zip_bytes, key):
    sigs = {n: pack_signature(n, bool(key)) for n in (1, 2, 3)}
    return swap(zip_bytes, STANDARD, sigs, key)
