#!/usr/bin/env python3
"""Kills `qvnctl patch` with SIGKILL at random moments while it replaces old
game files with new ones (whole downloads, and files patched from their block
indexes with ranges), and checks after every kill that each file at its
final name holds either its whole old or its whole new content (a file the
new version adds may also be absent). A last run must end "Game Ready" with
every file matching the manifest and no temporary file left.

  stress_patch.py BUILD_DIR WORK_DIR [KILLS] [SEED]
"""
import hashlib
import os
import random
import shutil
import signal
import subprocess
import sys
import time

RATE = 1024 * 1024  # bytes per second per file: a run lasts a few seconds


def digest(data):
    return hashlib.sha256(data).hexdigest()


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)


def versions(rng):
    """{path: (old bytes or None, new bytes)}"""
    files = {}
    for i in range(24):  # changed, often to another size
        files[f"data/pack{i:02d}.bin"] = (rng.randbytes(rng.randint(64, 1536) * 1024),
                                          rng.randbytes(rng.randint(64, 1536) * 1024))
    for i in range(3):  # unchanged
        same = rng.randbytes(rng.randint(16, 256) * 1024)
        files[f"data/same{i}.bin"] = (same, same)
    for i in range(4):  # a few blocks changed and inserted: patched from their block indexes
        old = rng.randbytes(rng.randint(1280, 3072) * 1024)
        new = bytearray(old)
        at = rng.randrange(len(new) - 8192)
        new[at:at + 5000] = rng.randbytes(5000)
        new[4096:4096] = rng.randbytes(rng.randint(1, 9000))
        files[f"data/delta{i}.pack"] = (old, bytes(new))
    for i in range(3):  # added by the new version
        files[f"data/new/added{i}.bin"] = (None, rng.randbytes(rng.randint(64, 1024) * 1024))
    return files


def install_old(install, files):
    shutil.rmtree(install, ignore_errors=True)
    for path, (old, _) in files.items():
        if old is not None:
            write(os.path.join(install, path), old)


def check_whole(install, files):
    """Error texts for files that are neither whole old nor whole new."""
    bad = []
    fresh = 0
    for path, (old, new) in files.items():
        local = os.path.join(install, path)
        if not os.path.exists(local):
            if old is not None:
                bad.append(f"{path}: missing")
            continue
        d = digest(open(local, "rb").read())
        if d == digest(new):
            fresh += 1
        elif old is None or d != digest(old):
            bad.append(f"{path}: neither the old nor the new content ({os.path.getsize(local)} bytes)")
    return bad, fresh


def temporaries(install):
    return [os.path.join(d, f) for d, _, names in os.walk(install) for f in names if f.endswith(".tmp")]


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    kills = int(sys.argv[3]) if len(sys.argv) > 3 else 20
    seed = int(sys.argv[4]) if len(sys.argv) > 4 else int(time.time())
    rng = random.Random(seed)
    print(f"stress: seed {seed}", flush=True)

    files = versions(random.Random(1))
    game = os.path.join(work, "stress-game")
    published = os.path.join(work, "stress-server")
    install = os.path.join(work, "stress-install")
    shutil.rmtree(game, ignore_errors=True)
    shutil.rmtree(published, ignore_errors=True)
    for path, (_, new) in files.items():
        write(os.path.join(game, path), new)
    # Published as a release is: with a block index beside every file of a
    # MiB or more, so that kills also land while files are patched from
    # their old blocks and fetched ranges.
    subprocess.run([os.path.join(build, "cmd", "qvnctl"), "publish", game, published, "--release", "1"], check=True,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    client = os.path.join(published, "downloads", "client")
    install_old(install, files)

    slow = []
    for path in files:
        slow += ["--slow", f"{path}={RATE}"]
    server = subprocess.Popen([os.path.join(build, "tools", "qvn-devupdate"), "--root", client] + slow,
                              stdout=subprocess.PIPE, text=True)
    url = "http://" + server.stdout.readline().split()[1]
    patch = [os.path.join(build, "cmd", "qvnctl"), "patch", install, "--url", url]
    failed = False
    try:
        done = 0
        while done < kills:
            _, fresh = check_whole(install, files)
            if fresh == len(files):
                install_old(install, files)  # every kill must land in a run with work left
            run = subprocess.Popen(patch, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            delay = rng.uniform(0.05, 3.0)
            try:
                run.wait(timeout=delay)
                continue  # ended before the kill: not counted
            except subprocess.TimeoutExpired:
                run.send_signal(signal.SIGKILL)
                run.wait()
            done += 1
            bad, fresh = check_whole(install, files)
            print(f"kill {done:2d} after {delay:.2f} s: {fresh} of {len(files)} files new, "
                  f"{len(temporaries(install))} temporary files, {len(bad)} broken", flush=True)
            for b in bad:
                print("  " + b)
            failed |= bool(bad)

        last = subprocess.run(patch, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        bad, fresh = check_whole(install, files)
        left = temporaries(install)
        status = last.stdout.strip()
        print(f"last run: exit {last.returncode}, \"{status}\", {fresh} of {len(files)} files match, "
              f"{len(left)} temporary files left")
        failed |= last.returncode != 0 or status != "Game Ready" or fresh != len(files) or bool(left) or bool(bad)
    finally:
        server.terminate()
        server.wait()
    print("stress: FAILED" if failed else "stress: passed")
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
