#!/usr/bin/env python3
"""Pack reader benchmarks: each figure against a peer measured in the same run
on the same data (median of alternating runs, page cache warm for both).

  packbench.py BUILD_DIR WORK_DIR

read    every entry of a 200 MB plain pack of 2,000 files read through the
        reader (bench/pack_read: Open, then ReadFile of each entry) against
        `unzip -p` of the same archive with standard signatures to /dev/null
memory  the peak resident memory of that read against the bound of
        about twice the pack's size (the pack read whole, then converted)

The archive is made once under WORK_DIR by `zip -r` (deflate, and stored where
deflate does not help) from generated files, half text and half noise, and
turned into a plain pack by swapping its three record signatures.
"""
import os
import random
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "support"))
from packformat import zip_to_pack  # noqa: E402

MB = 1000 * 1000
FILES = 2000
REPEATS = 7


def log(text):
    print(text, flush=True)


def run_measured(argv, keep_output=False):
    """Runs argv to the end; returns (seconds, its standard output, or None when discarded)."""
    with tempfile.TemporaryFile() as errors, tempfile.TemporaryFile() as output:
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=output if keep_output else subprocess.DEVNULL, stderr=errors)
        proc.wait()
        seconds = time.perf_counter() - start
        errors.seek(0)
        output.seek(0)
        if proc.returncode != 0:
            sys.exit(f"{argv[0]} failed: {errors.read().decode(errors='replace').strip()[-400:]}")
        return seconds, output.read().decode() if keep_output else None


def peak_kib(report):
    """VmHWM from pack_read's report (its own peak, from its start)."""
    for line in report.splitlines():
        if line.startswith("VmHWM:"):
            return int(line.split()[1])
    sys.exit("pack_read reported no VmHWM")


def make_data(work):
    """work/data.zip and work/data.pack, made once."""
    zip_path, pack_path = os.path.join(work, "data.zip"), os.path.join(work, "data.pack")
    marker = os.path.join(work, ".complete")
    if os.path.exists(marker):
        return zip_path, pack_path
    shutil.rmtree(work, ignore_errors=True)
    src = os.path.join(work, "files")
    rng = random.Random(2026)
    words = [rng.randbytes(rng.randrange(2, 9)).hex() for _ in range(4000)]
    for i in range(FILES):
        folder = os.path.join(src, f"set{i % 20:02d}")
        os.makedirs(folder, exist_ok=True)
        # About 45 KB of noise (stored or barely deflated) and 120 KB of text
        # (deflates about twofold): some 100 KB of pack per file.
        noise = rng.randbytes(rng.randrange(33_000, 53_000))
        text = " ".join(rng.choices(words, k=rng.randrange(8_600, 12_600))).encode()
        with open(os.path.join(folder, f"file{i:04d}.dat"), "wb") as f:
            f.write(text[: len(text) // 2] + noise + text[len(text) // 2:])
    subprocess.run(["zip", "-q", "-r", "-X", "-D", zip_path, "."], cwd=src, check=True)
    with open(zip_path, "rb") as f:
        archive = f.read()
    with open(pack_path, "wb") as f:
        f.write(zip_to_pack(archive, b""))
    shutil.rmtree(src)
    open(marker, "w").close()
    return zip_path, pack_path


def main():
    build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    zip_path, pack_path = make_data(work)
    size = os.path.getsize(pack_path)
    log(f"pack: {size / MB:.1f} MB, {FILES} files ({pack_path})")
    reader = [os.path.join(build, "bench", "pack_read"), pack_path]
    peer = ["unzip", "-p", zip_path]
    for argv in (reader, peer):  # warm the page cache
        run_measured(argv)
    ours, theirs, peaks = [], [], []
    for _ in range(REPEATS):
        seconds, report = run_measured(reader, keep_output=True)
        ours.append(seconds)
        peaks.append(peak_kib(report))
        theirs.append(run_measured(peer)[0])
    a, b = statistics.median(ours), statistics.median(theirs)
    log(f"read: pack reader {a * 1000:.0f} ms, unzip -p {b * 1000:.0f} ms, ratio {a / b:.2f} "
        f"(median of {REPEATS}; range {min(ours) * 1000:.0f}-{max(ours) * 1000:.0f} ms against "
        f"{min(theirs) * 1000:.0f}-{max(theirs) * 1000:.0f} ms)")
    peak_mb = max(peaks) * 1024 / MB
    log(f"memory: peak resident {peak_mb:.0f} MB for a {size / MB:.0f} MB pack, "
        f"{peak_mb * MB / size:.2f} x its size (bound: about 2 x)")


main()
