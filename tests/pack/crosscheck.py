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

The signature swap here walks the records (end record, central directory,
local headers) and is written apart from the reader's conversion, which scans
the bytes instead.
"""
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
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
    finally:
        shutil.rmtree(work, ignore_errors=True)

    if failures:
        sys.exit(f"{len(failures)} cross-check(s) failed")
    print("pack cross-checks passed")


main()
