#!/usr/bin/env python3
"""Block delta benchmarks: what a player fetches when a large file changes a
little, against the peers measured in the same run on the same data.

  deltabench.py BUILD_DIR WORK_DIR [index|memory|speed|pack|change]...

index   the block index's size against its file, for files of 1 MiB to 4 GiB
        (bench/block_plan index; target under 0.5 %)
memory  the peak resident memory of planning a delta of a 4 GiB file
        (bench/block_plan plan under /usr/bin/time -v; target under 64 MB); the
        file is sparse, with 16 bytes of noise at the start of each 64 KiB so
        that no two blocks are alike, and the old file holds the same behind
        1,000 inserted bytes, with 10 blocks changed
speed   the matcher's speed in MB/s over 1 GB of noise, from the page cache,
        with one scanning thread and with two: an old file that is the new one
        (every block matches in place), one that holds the new one behind an
        insertion (block after block matches at another offset) and one that
        holds nothing of it (the window rolls over every byte; target at least
        200 MB/s)
pack    a 1 GB zip of 2,000 entries rebuilt after 20 entries changed and 5 were
        added, served by nginx: the bytes `qvnctl patch` fetches (nginx's
        access log) against `zsync -i OLD` (zsyncmake on the new file) and
        against the whole file, with the wall time of each
change  one 4 KiB change in the middle of a 1 GB file: the bytes `qvnctl patch`
        fetches against the file's size (target under 0.1 %), and its wall
        time against `qvnctl patch` of the whole file from the same nginx

Data is generated once under WORK_DIR and kept for later runs.
"""
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time

from benchnginx import nginx

MB = 1000 * 1000
MiB = 1 << 20
GiB = 1 << 30


def log(text):
    print(text, flush=True)


def run(argv, cwd=None):
    """Runs argv to the end; (seconds, standard output). Exits on failure."""
    with tempfile.TemporaryFile() as err:
        start = time.perf_counter()
        proc = subprocess.run(argv, cwd=cwd, stdout=subprocess.PIPE, stderr=err)
        seconds = time.perf_counter() - start
        if proc.returncode != 0:
            err.seek(0)
            sys.exit(f"{' '.join(argv)} failed: {err.read().decode(errors='replace').strip()[-600:]}")
        return seconds, proc.stdout.decode(errors="replace")


def keyed(text):
    return {k: v for k, v in (line.split(" ", 1) for line in text.splitlines() if " " in line)}


def sparse_file(path, size, markers_every=0, shift=0, changed=()):
    """A sparse file of size bytes; with markers_every, 16 bytes of noise at the
    start of each such stretch (moved by shift; those in changed altered)."""
    with open(path, "wb") as f:
        f.truncate(size)
        if markers_every:
            rng = random.Random(7)
            for i in range((size - shift) // markers_every):
                noise = rng.randbytes(16)
                if i in changed:
                    noise = bytes(b ^ 0xFF for b in noise)
                f.seek(shift + i * markers_every)
                f.write(noise)


def noise_file(path, size, seed):
    rng = random.Random(seed)
    with open(path, "wb") as f:
        for _ in range(size // MiB):
            f.write(rng.randbytes(MiB))


def bench_index(build, work):
    tool = os.path.join(build, "bench", "block_plan")
    log("index: file bytes, block size, index bytes, index / file")
    for size in (MiB, 100 * MB, GiB, 4 * GiB):
        path = os.path.join(work, "index-file")
        sparse_file(path, size)
        _, out = run([tool, "index", path, path + ".qvnblocks"])
        k = keyed(out)
        log(f"  {size:>13,}  {int(k['block_size']):>7,}  {int(k['index_bytes']):>9,}  "
            f"{100 * int(k['index_bytes']) / size:.4f} %")
        os.remove(path)
        os.remove(path + ".qvnblocks")


def bench_memory(build, work):
    tool = os.path.join(build, "bench", "block_plan")
    new, old = os.path.join(work, "mem-new"), os.path.join(work, "mem-old")
    size = 4 * GiB
    sparse_file(new, size, 64 * 1024)
    sparse_file(old, size + 1000, 64 * 1024, shift=1000, changed=set(range(1000, 65536, 6500)))
    run([tool, "index", new, new + ".qvnblocks"])
    proc = subprocess.run(["/usr/bin/time", "-v", tool, "plan", new + ".qvnblocks", old],
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=True)
    rss = int(re.search(rb"Maximum resident set size \(kbytes\): (\d+)", proc.stderr).group(1))
    k = keyed(proc.stdout.decode())
    log(f"memory: a delta of a 4 GiB file: peak {rss * 1024 / MB:.1f} MB resident (target under 64 MB); "
        f"fetched {int(k['fetched_bytes']):,} bytes in {k['ranges']} ranges, {float(k['seconds']):.1f} s")
    for p in (new, old, new + ".qvnblocks"):
        os.remove(p)


def bench_speed(build, work):
    tool = os.path.join(build, "bench", "block_plan")
    new, shifted, other = (os.path.join(work, n) for n in ("speed-new", "speed-shifted", "speed-other"))
    if not os.path.exists(other):
        noise_file(new, GiB, 1)
        with open(shifted, "wb") as out, open(new, "rb") as f:
            out.write(b"inserted" * 125)
            shutil.copyfileobj(f, out, MiB)
        noise_file(other, GiB, 2)
    run([tool, "index", new, new + ".qvnblocks"])
    for name, old in (("old file is the new one", new),
                      ("old file holds the new one behind an insertion", shifted),
                      ("old file holds nothing of the new one", other)):
        with open(old, "rb") as f:  # page cache warm
            while f.read(16 * MiB):
                pass
        for threads in (1, 2):
            _, out = run([tool, "plan", new + ".qvnblocks", old, str(threads)])
            k = keyed(out)
            log(f"speed: {name}, {threads} thread{'s' if threads > 1 else ''}: {float(k['mb_per_s']):.0f} MB/s "
                f"({int(k['old_bytes']):,} bytes in {float(k['seconds']):.2f} s, {int(k['local_bytes']):,} taken "
                f"locally; load average {os.getloadavg()[0]:.2f})")


def summary(requests):
    total = sum(b for _, _, b in requests)
    ranges = sum(1 for s, _, _ in requests if s == 206)
    whole = sum(1 for s, _, _ in requests if s == 200)
    return total, ranges, whole


def make_pack(work):
    """work/pack-old.zip and work/pack-new.zip, made once with zip as the pack
    benchmark makes its archive: 2,000 entries of about 500 KB, then 20 of them
    changed and 5 added."""
    old, new = os.path.join(work, "pack-old.zip"), os.path.join(work, "pack-new.zip")
    marker = os.path.join(work, ".pack-complete")
    if os.path.exists(marker):
        return old, new
    src = os.path.join(work, "pack-files")
    shutil.rmtree(src, ignore_errors=True)
    rng = random.Random(2026)
    words = [rng.randbytes(rng.randrange(2, 9)).hex() for _ in range(4000)]
    chunks = [" ".join(rng.choices(words, k=1200)).encode() for _ in range(200)]

    def entry(path):
        # Noise (stored or barely deflated) and text (deflates about twofold).
        noise = rng.randbytes(rng.randrange(330_000, 430_000))
        text = b"".join(rng.choices(chunks, k=rng.randrange(20, 30)))
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(text[: len(text) // 2] + noise + text[len(text) // 2:])

    names = [os.path.join(src, f"set{i % 20:02d}", f"file{i:04d}.dat") for i in range(2000)]
    for n in names:
        entry(n)
    subprocess.run(["zip", "-q", "-r", "-X", "-D", old, "."], cwd=src, check=True)
    for n in rng.sample(names, 20):
        entry(n)
    for i in range(5):
        entry(os.path.join(src, f"set{i * 4:02d}", f"added{i}.dat"))
    subprocess.run(["zip", "-q", "-r", "-X", "-D", new, "."], cwd=src, check=True)
    shutil.rmtree(src)
    open(marker, "w").close()
    return old, new


def one_file_change(work):
    """work/change-old.bin (1 GB of noise) and work/change-new.bin, the same with
    4 KiB changed in the middle."""
    old, new = os.path.join(work, "change-old.bin"), os.path.join(work, "change-new.bin")
    if not os.path.exists(new):
        noise_file(old, 1000 * MiB, 3)
        shutil.copyfile(old, new)
        with open(new, "r+b") as f:
            f.seek(500 * MiB + 1234)
            f.write(random.Random(4).randbytes(4096))
    return old, new


def delta_run(build, work, name, old, new, with_zsync):
    """Publishes old then new as data/NAME, patches an install holding old with
    qvnctl patch, then (with_zsync) the same with zsync, then a whole download."""
    qvnctl = os.path.join(build, "cmd", "qvnctl")
    live = os.path.join(work, "live")
    shutil.rmtree(live, ignore_errors=True)
    game = os.path.join(work, "game")
    shutil.rmtree(game, ignore_errors=True)
    os.makedirs(os.path.join(game, "data"))
    os.link(new, os.path.join(game, "data", name))
    run([qvnctl, "publish", game, live, "--release", "1"])
    served = os.path.join(live, "downloads", "client", "data", name)
    size = os.path.getsize(served)
    server = nginx(work, live, log=True)
    try:
        install = os.path.join(work, "install")
        shutil.rmtree(install, ignore_errors=True)
        os.makedirs(os.path.join(install, "data"))
        shutil.copyfile(old, os.path.join(install, "data", name))
        server.requests()
        seconds, out = run([qvnctl, "patch", install, "--url", server.url])
        got, ranges, whole = summary([r for r in server.requests() if not r[1].endswith("/manifest.txt")])
        ok = subprocess.run(["cmp", "-s", served, os.path.join(install, "data", name)]).returncode == 0
        log(f"{name}: qvnctl patch fetched {got:,} bytes ({100 * got / size:.3f} % of {size:,}) in {ranges} ranges "
            f"and {whole} whole answers, {seconds:.2f} s; the file matches: {ok}; it says: {out.strip()[-200:]}")
        if with_zsync:
            run(["zsyncmake", "-o", served + ".zsync", "-u", name, served])
            server.requests()
            target = os.path.join(work, "zsync-out")
            shutil.rmtree(target, ignore_errors=True)
            os.makedirs(target)
            zseconds, _ = run(["zsync", "-q", "-i", old, "-o", os.path.join(target, name),
                               f"{server.url}/downloads/client/data/{name}.zsync"], cwd=target)
            zgot, zranges, _ = summary(server.requests())
            log(f"{name}: zsync fetched {zgot:,} bytes ({zranges} range answers), {zseconds:.2f} s; "
                f"qvnctl patch / zsync: bytes {got / zgot:.2f} x, time {seconds / zseconds:.2f} x")
        fresh = os.path.join(work, "fresh")
        shutil.rmtree(fresh, ignore_errors=True)
        os.makedirs(fresh)
        server.requests()
        wseconds, _ = run([qvnctl, "patch", fresh, "--url", server.url])
        wgot, _, _ = summary([r for r in server.requests() if not r[1].endswith("/manifest.txt")])
        log(f"{name}: whole file: {wgot:,} bytes, {wseconds:.2f} s; delta / whole: bytes {got / wgot:.4f} x, "
            f"time {seconds / wseconds:.2f} x")
    finally:
        server.stop()


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(work, exist_ok=True)
    modes = sys.argv[3:] or ["index", "memory", "speed", "pack", "change"]
    for mode in modes:
        if mode == "index":
            bench_index(build, work)
        elif mode == "memory":
            bench_memory(build, work)
        elif mode == "speed":
            bench_speed(build, work)
        elif mode == "pack":
            old, new = make_pack(work)
            delta_run(build, work, "world.pak", old, new, with_zsync=True)
        elif mode == "change":
            old, new = one_file_change(work)
            delta_run(build, work, "big.bin", old, new, with_zsync=False)
        else:
            sys.exit(f"unknown mode {mode}\n{__doc__}")


if __name__ == "__main__":
    main()
