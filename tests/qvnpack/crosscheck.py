#!/usr/bin/env python3
"""The pack reader and qvnpack against independent peers on the same archives.

  crosscheck.py QVNPACK PACK_KEY

- Packs made by `qvnpack create` (plain, and scrambled with the key), turned
  back into zip archives by swapping the three signatures where the records
  are (and unscrambling with the key), read with Python's zipfile and pass
  `unzip -t`.
- Archives made by `zip` and by Python's zipfile, turned into packs the same
  way, read back through the reader (`qvnpack list` and `extract`) as zipfile
  reads the archives.
- A Zip64 archive is refused with a clear error; zip bombs fail with a clear
  error and without the memory they ask for.
- Archives whose entries share bytes (central records naming one local
  header, data running into the next header or into the central directory, a
  header inside another entry's data) are refused as `unzip -t` refuses them,
  and nothing of them is extracted.

The signature swap here walks the records (end record, central directory,
local headers) and is written apart from the reader's conversion, which scans
the bytes instead.
"""
import io
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "support"))
from packformat import STANDARD, pack_signature, pack_to_zip, records, zip_to_pack  # noqa: E402

QVNPACK = sys.argv[1]
KEY = sys.argv[2].encode()
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)


def run(argv, **kw):
    return subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kw)


def peak_kib(argv):
    """(exit status, standard error, peak resident KiB) of a program run to its end."""
    with tempfile.TemporaryFile() as err:
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=err)
        _, status, usage = os.wait4(proc.pid, 0)
        err.seek(0)
        return os.waitstatus_to_exitcode(status), err.read().decode(errors="replace"), usage.ru_maxrss


def tree(root):
    files = {}
    for folder, _, names in os.walk(root):
        for name in names:
            path = os.path.join(folder, name)
            files[os.path.relpath(path, root).replace(os.sep, "/")] = open(path, "rb").read()
    return files


def make_source(root):
    import random
    rng = random.Random(11)
    files = {
        "readme.txt": "".join(f"line {i} of the readme\n" for i in range(20000)).encode(),
        "Music/Theme.mp3": rng.randbytes(300000),
        "data/maps/Map01.bin": bytes(rng.randrange(4) for _ in range(200000)),
        "data/empty.bin": b"",
        "signatures.bin": b"E$\x01\x01E$\x02\x02E$\x03\x03E%\x01\x01E%\x02\x02E%\x03\x03PK\x03\x04" * 50,
        "sig-noise.bin": rng.randbytes(5000) + b"E%\x01\x01E$\x01\x01" + rng.randbytes(5000),
        "caf\u00e9/na\u00efve.txt": "unicode name\n".encode() * 10,
    }
    for name, content in files.items():
        path = os.path.join(root, *name.split("/"))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(content)
    return files


def raw_name(info):
    """The name's bytes as stored, as UTF-8 text: zipfile decodes a name without
    the UTF-8 flag as code page 437; the reader keeps the bytes."""
    return info.filename if info.flag_bits & 0x800 else info.filename.encode("cp437").decode()


def read_zipfile(path):
    with zipfile.ZipFile(path) as z:
        check(z.testzip() is None, f"{path}: zipfile testzip")
        return [(raw_name(i), i.file_size) for i in z.infolist()], \
               {raw_name(i): z.read(i) for i in z.infolist() if not i.is_dir()}


def unzip_t(path):
    r = run(["unzip", "-t", path])
    check(r.returncode == 0 and b"No errors detected" in r.stdout, f"{path}: unzip -t: {r.stdout[-300:]!r}")


def qvnpack_list(path, key):
    r = run([QVNPACK, "list", path] + (["-key"] if key else []))
    check(r.returncode == 0, f"qvnpack list {path}: {r.stderr!r}")
    entries = []
    for line in r.stdout.decode().splitlines():
        size, name = line.strip().split("  ", 1)
        entries.append((name, int(size)))
    return entries


def reads_back(archive_path, key, infos, contents, work):
    """qvnpack lists and extracts archive_path as zipfile read the same archive."""
    check(qvnpack_list(archive_path, key) == infos, f"{archive_path}: list differs from zipfile's")
    out = os.path.join(work, "out-" + os.path.basename(archive_path))
    r = run([QVNPACK, "extract", archive_path, "-o", out] + (["-key"] if key else []))
    check(r.returncode == 0, f"qvnpack extract {archive_path}: {r.stderr!r}")
    check(tree(out) == contents, f"{archive_path}: extracted files differ from zipfile's")


def archive_of(entries, method=zipfile.ZIP_STORED):
    b = io.BytesIO()
    with zipfile.ZipFile(b, "w", method) as z:
        for name, content in entries:
            z.writestr(name, content)
    return bytearray(b.getvalue())


def directory_of(data):
    """(central directory offset, its size, [(record offset, record length)])."""
    end = len(data) - 22
    count, size, offset = struct.unpack_from("<HII", data, end + 10)
    found, at = [], offset
    for _ in range(count):
        n, m, k = struct.unpack_from("<HHH", data, at + 28)
        found.append((at, 46 + n + m + k))
        at += 46 + n + m + k
    return offset, size, found


def add_records(data, extra):
    """data with central records appended to its directory."""
    offset, size, found = directory_of(data)
    out = data[:offset + size] + extra + data[offset + size:]
    end = len(out) - 22
    struct.pack_into("<HHI", out, end + 8, len(found) + extra.count(b"PK\x01\x02"),
                     len(found) + extra.count(b"PK\x01\x02"), size + len(extra))
    return out


def grow_compressed_size(data, index, by):
    """data whose entry index claims `by` more compressed bytes, in both its headers."""
    _, _, found = directory_of(data)
    at = found[index][0]
    size, = struct.unpack_from("<I", data, at + 20)
    local, = struct.unpack_from("<I", data, at + 42)
    struct.pack_into("<I", data, at + 20, size + by)
    struct.pack_into("<I", data, local + 18, size + by)
    return data


def overlapping_archives():
    """{name: (zip bytes, whether the scrambled pack of it keeps its layout)}."""
    one = archive_of([("zeros.bin", bytes(1 << 20))], zipfile.ZIP_DEFLATED)
    _, _, found = directory_of(one)
    record = bytes(one[found[0][0]:found[0][0] + found[0][1]])
    # A whole archive of one stored entry, put inside another entry's data; a
    # second central record names the inner local header there.
    inner = archive_of([("inner.txt", b"inner content")])
    _, _, inner_found = directory_of(inner)
    inner_local = bytes(inner[:inner_found[0][0]])
    outer = archive_of([("outer.bin", inner_local)])
    inner_record = bytearray(inner[inner_found[0][0]:inner_found[0][0] + inner_found[0][1]])
    struct.pack_into("<I", inner_record, 42, 30 + len("outer.bin"))
    two = [("a.bin", b"a" * 100), ("b.bin", b"b" * 100)]
    return {
        "one-header-many-records": (add_records(one, record * 99), True),
        "data-into-next-header": (grow_compressed_size(archive_of(two), 0, 10), True),
        "data-into-directory": (grow_compressed_size(archive_of(two), 1, 10), False),
        "header-inside-data": (add_records(outer, bytes(inner_record)), False),
    }


def refuses_overlaps(work):
    for name, (data, scrambles) in overlapping_archives().items():
        zip_path = os.path.join(work, name + ".zip")
        with open(zip_path, "wb") as f:
            f.write(data)
        r = run(["unzip", "-t", zip_path])
        check(r.returncode != 0 and b"overlapped components" in r.stdout + r.stderr,
              f"{name}: unzip -t does not refuse it: {r.returncode} {r.stdout[-300:]!r}")
        archives = [(zip_path, b"")]
        for key in (b"", KEY) if scrambles else (b"",):
            pack_path = os.path.join(work, name + ("-scrambled" if key else "-plain") + ".pack")
            with open(pack_path, "wb") as f:
                f.write(zip_to_pack(bytes(data), key))
            archives.append((pack_path, key))
        for path, key in archives:
            what = os.path.basename(path)
            flag = ["-key"] if key else []
            r = run([QVNPACK, "list", path] + flag)
            check(r.returncode == 1 and b"overlaps" in r.stderr, f"{what}: list: {r.returncode} {r.stderr!r}")
            out = os.path.join(work, "out-" + what)
            r = run([QVNPACK, "extract", path, "-o", out] + flag)
            check(r.returncode == 1 and b"overlaps" in r.stderr, f"{what}: extract: {r.returncode} {r.stderr!r}")
            check(not os.path.exists(out) or not tree(out), f"{what}: extract wrote {sorted(tree(out))}")


def main():
    work = tempfile.mkdtemp(prefix="qvn-crosscheck-")
    try:
        src = os.path.join(work, "src")
        files = make_source(src)

        # qvnpack create -> zip -> zipfile and unzip -t
        for key in (b"", KEY):
            label = "scrambled" if key else "plain"
            pack_path = os.path.join(work, f"created-{label}.pack")
            r = run([QVNPACK, "create", src, "-o", pack_path] + (["-key"] if key else []))
            check(r.returncode == 0, f"qvnpack create ({label}): {r.stderr!r}")
            pack = open(pack_path, "rb").read()
            check(pack[:4] == pack_signature(1, bool(key)), f"created {label} pack's first signature")
            zip_path = os.path.join(work, f"created-{label}.zip")
            with open(zip_path, "wb") as f:
                f.write(pack_to_zip(pack, key))
            infos, contents = read_zipfile(zip_path)
            check(contents == files, f"created {label} pack: zipfile reads other contents")
            check([n for n, _ in infos] == sorted(files, key=lambda s: s.encode()), f"created {label}: names")
            unzip_t(zip_path)

        # zip -> pack -> the reader, as zipfile reads the zip
        zip_path = os.path.join(work, "made-by-zip.zip")
        r = run(["zip", "-q", "-r", "-X", zip_path, "."], cwd=src)
        check(r.returncode == 0, f"zip: {r.stderr!r}")
        # One entry streamed from standard input: a data descriptor, and a
        # Zip64 end record beside the standard one, whose values are small.
        r = run(["zip", "-q", zip_path, "-"], input=files["readme.txt"])
        check(r.returncode == 0, f"zip -: {r.stderr!r}")
        # The same kind of archive from Python's zipfile, stored and deflated, with a comment.
        py_path = os.path.join(work, "made-by-zipfile.zip")
        with zipfile.ZipFile(py_path, "w") as z:
            for i, (name, content) in enumerate(sorted(files.items())):
                z.writestr(name, content, zipfile.ZIP_DEFLATED if i % 2 else zipfile.ZIP_STORED)
            z.comment = b"a comment"
        for archive in (zip_path, py_path):
            infos, contents = read_zipfile(archive)
            reads_back(archive, b"", infos, contents, work)  # a standard zip, read from disk
            for key in (b"", KEY):
                pack_path = archive[:-4] + ("-scrambled" if key else "-plain") + ".pack"
                with open(pack_path, "wb") as f:
                    f.write(zip_to_pack(open(archive, "rb").read(), key))
                reads_back(pack_path, key, infos, contents, work)

        # Zip64: more entries than a zip without it can count.
        z64 = os.path.join(work, "zip64.zip")
        with zipfile.ZipFile(z64, "w") as z:
            for i in range(0x10000):
                z.writestr(f"{i}", b"")
        r = run([QVNPACK, "list", z64])
        check(r.returncode == 1 and b"zip: Zip64 archives are not supported" in r.stderr,
              f"zip64: {r.returncode} {r.stderr!r}")

        # Zip bombs: a claim beyond the limit, and a small claim that inflates to far more.
        _, _, baseline = peak_kib([QVNPACK, "list", zip_path])
        bomb = os.path.join(work, "bomb.zip")
        with zipfile.ZipFile(bomb, "w", zipfile.ZIP_DEFLATED) as z:
            with z.open("zeros.bin", "w") as entry:
                chunk = bytes(1 << 20)
                for _ in range(300):
                    entry.write(chunk)
        status, err, peak = peak_kib([QVNPACK, "extract", bomb, "-o", os.path.join(work, "bomb-out")])
        check(status == 1 and "zeros.bin declares 314572800 bytes, more than the 256 MiB a data file may hold" in err,
              f"bomb: {status} {err!r}")
        check(peak < baseline + 64 * 1024, f"bomb: peak {peak} KiB against {baseline} KiB for a small list")
        check(not os.path.exists(os.path.join(work, "bomb-out", "zeros.bin")), "bomb: nothing written")

        data = bytearray(open(bomb, "rb").read())
        _, centrals, locals_ = records(bytes(data), STANDARD)
        struct.pack_into("<I", data, centrals[0] + 24, 1000)
        struct.pack_into("<I", data, locals_[0][0] + 22, 1000)
        liar = os.path.join(work, "liar.pack")
        with open(liar, "wb") as f:
            f.write(zip_to_pack(bytes(data), b""))
        status, err, peak = peak_kib([QVNPACK, "extract", liar, "-o", os.path.join(work, "liar-out")])
        check(status == 1 and "zeros.bin inflates to more than its declared size" in err, f"liar: {status} {err!r}")
        check(peak < baseline + 64 * 1024, f"liar: peak {peak} KiB against {baseline} KiB for a small list")
        check(not os.path.exists(os.path.join(work, "liar-out", "zeros.bin")), "liar: nothing written")

        refuses_overlaps(work)
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        sys.exit(f"{len(failures)} cross-check(s) failed")
    print("pack cross-checks passed")


main()
