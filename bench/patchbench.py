#!/usr/bin/env python3
"""Patch-run benchmarks: each figure is a ratio against a peer measured in the
same run on the same data (median of several alternating runs).

  patchbench.py BUILD_DIR WORK_DIR [check|signed|hash|download|resume|memory|publish|share|verify|limit]...

check     no-change check (warm cache, signed manifest from nginx) of 10,000 and
          of 100,000 files vs find -printf, with peak memory per file
signed    no-change check of 10,000 files, signed manifest vs the same unsigned
hash      first check of 2 GB in 20 files (no cache) vs xxhsum -H64, on one core
          and on every core at once (xargs -P)
download  1 GB in 200 files from nginx vs curl --parallel --parallel-max 8
          (as it is, and followed by sync) and aria2c -j 8
resume    a 1 GB download cut off half way, then finished: bytes fetched in
          all against the file's size
memory    peak resident memory while downloading one 2 GB file
publish   qvnctl publish --sign of 2 GB in 20 files vs xxhsum -H64 on every core
          at once (xargs -P) followed by cp -r
share     cp -al of the last release plus qvnctl publish --sign of the same 1 GB
          tree vs a full publish of it: time, and the disk both releases take
          (du) against one
verify    qvnctl verify of the signed 10,000-file tree vs xxhsum -H64 of its files
          on every core at once (xargs -P)
limit     qvnctl patch --limit-rate 4M of 120 MiB in 40 files from nginx (about
          30 s): the rate over the whole run against the limit

The data is generated once under WORK_DIR and kept for later runs.
"""
import os
import pathlib
import random
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time

from benchnginx import nginx

MiB = 1024 * 1024
REPEATS = 7
FIXTURES = pathlib.Path(__file__).resolve().parent.parent / "tests" / "sign" / "fixtures"
KEY, PUB = str(FIXTURES / "publisher.pem"), str(FIXTURES / "publisher.pub.pem")


def private_key(work):
    """The publisher's test key, readable by its owner alone (publish refuses it otherwise; git keeps no mode)."""
    key = os.path.join(work, "publisher.pem")
    shutil.copyfile(KEY, key)
    os.chmod(key, 0o600)
    return key


def log(text):
    print(text, flush=True)


def run_measured(argv, **kw):
    """Runs argv to the end; returns (seconds, peak resident KiB)."""
    with tempfile.TemporaryFile() as errors:  # a pipe could fill up and stall the program
        start = time.perf_counter()
        proc = subprocess.Popen(argv, stdout=subprocess.DEVNULL, stderr=errors, **kw)
        # wait4 gives this child's own peak, not the maximum over all children.
        _, status, usage = os.wait4(proc.pid, 0)
        seconds = time.perf_counter() - start
        errors.seek(0)
        err = errors.read().decode(errors="replace")
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        sys.exit(f"{argv[0]} exited {proc.returncode}: {err.strip()[-400:]}")
    return seconds, usage.ru_maxrss


def random_file(path, size, rng):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    block = rng.randbytes(min(size, MiB))
    with open(path, "wb") as f:
        left = size
        while left > 0:
            n = min(left, MiB)
            # each mebibyte differs, so no two files or blocks are alike
            f.write(left.to_bytes(8, "little") + block[8:n])
            left -= n


def make_client(build, root, files):
    """root/downloads/client holds the files and their manifest; returns it."""
    client = os.path.join(root, "downloads", "client")
    marker = os.path.join(root, ".complete")
    if os.path.exists(marker):
        return client
    shutil.rmtree(root, ignore_errors=True)
    rng = random.Random(root)
    for name, size in files:
        random_file(os.path.join(client, name), size, rng)
    listing = subprocess.run([os.path.join(build, "cmd", "qvnctl"), "manifest", client], stdout=subprocess.PIPE,
                             check=True).stdout
    with open(os.path.join(client, "manifest.txt"), "wb") as out:
        out.write(listing)
    open(marker, "w").close()
    return client


class devupdate:
    def __init__(self, build, client, *faults):
        self.proc = subprocess.Popen([os.path.join(build, "tools", "qvn-devupdate"), "--root", client, *faults],
                                     stdout=subprocess.PIPE, text=True)
        line = self.proc.stdout.readline().split()
        if len(line) != 2 or line[0] != "listening":
            sys.exit("qvn-devupdate did not start")
        self.url = "http://" + line[1]

    def stop(self):
        self.proc.terminate()
        self.proc.wait()


def entries(client):
    """(path, size) of every manifest line."""
    out = []
    with open(os.path.join(client, "manifest.txt"), encoding="utf-8") as f:
        for line in f:
            _, path, size = line.rstrip("\n").split("\t")
            out.append((path, int(size)))
    return out


def alternate(ours, peer, repeats, prepare=lambda: None):
    """Seconds of each run of ours and of the peer, in turn; prepare() goes first each time."""
    a, b = [], []
    for _ in range(repeats):
        prepare()
        a.append(run_measured(ours)[0])
        prepare()
        b.append(run_measured(peer)[0])
    return a, b


def compare(name, ours, peer, peer_name, target):
    compare_named(name, "qvnctl patch", ours, peer, peer_name, target)


def compare_named(name, ours_name, ours, peer, peer_name, target):
    a, b = statistics.median(ours), statistics.median(peer)
    verdict = "met" if a <= b * target else "NOT met"
    log(f"{name}: {ours_name} {a:.3f} s, {peer_name} {b:.3f} s, ratio {a / b:.2f} (target {target}x: {verdict}); "
        f"best of {len(ours)}: {min(ours):.3f} s against {min(peer):.3f} s, ratio {min(ours) / min(peer):.2f}")


def fresh_install(path):
    shutil.rmtree(path, ignore_errors=True)
    os.makedirs(path)


def place_files(client, install, files, place):
    """A fresh install holding the client's files, each put there by place(from, to)."""
    fresh_install(install)
    paths = []
    for name, _ in files:
        local = os.path.join(install, name)
        os.makedirs(os.path.dirname(local), exist_ok=True)
        place(os.path.join(client, name), local)
        paths.append(local)
    return paths


def check_files(count):
    """count small files in folders of 500, 512 bytes to 8 KiB."""
    return [(f"data/d{i // 500:03d}/f{i:06d}.bin", 512 + (i * 7919) % 7680) for i in range(count)]


def make_game(root, files):
    """root holds the game files (no manifest) and nothing else: publish walks every file in it; returns it."""
    marker = root + ".complete"
    if not os.path.exists(marker):
        shutil.rmtree(root, ignore_errors=True)
        rng = random.Random(root)
        for name, size in files:
            random_file(os.path.join(root, name), size, rng)
        open(marker, "w").close()
    return root


def publish(build, game, out, *args):
    """out: a release of game (no generator's marker in it) published by qvnctl publish, kept for later runs."""
    marker = out + ".complete"
    if not os.path.exists(marker):
        shutil.rmtree(out, ignore_errors=True)
        subprocess.run([os.path.join(build, "cmd", "qvnctl"), "publish", game, out, "--release", "1", *args],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=True)
        open(marker, "w").close()
    return out


def checked_install(build, work, name, files, url, *args):
    """A fresh install of files that has been patched once (cache file written)."""
    install = os.path.join(work, name)
    place_files(os.path.join(work, f"check-game-{len(files)}"), install, files, shutil.copy2)
    run_measured([os.path.join(build, "cmd", "qvnctl"), "patch", install, "--url", url, *args])
    return install


def check_setup(build, work, count):
    files = check_files(count)
    game = make_game(os.path.join(work, f"check-game-{count}"), files)
    publish(build, game, os.path.join(work, f"check-signed-{count}"), "--sign", private_key(work))
    publish(build, game, os.path.join(work, f"check-unsigned-{count}"))
    return files


def bench_check(build, work):
    for count, target in ((10000, 1.5), (100000, 1.5)):
        files = check_setup(build, work, count)
        server = nginx(work, work)
        try:
            url = f"{server.url}/check-signed-{count}"
            install = checked_install(build, work, "check-install", files, url, "--public-key", PUB)
            patch = [os.path.join(build, "cmd", "qvnctl"), "patch", install, "--url", url, "--public-key", PUB]
            find = ["find", install, "-type", "f", "-printf", "%s %T@\\n"]
            run_measured(find)
            os.sync()  # no write-back of earlier data in the way
            ours, peer = alternate(patch, find, 3 * REPEATS)  # short runs: more of them
            compare(f"no-change check, {count:,} files, signed", ours, peer, "find -printf", target)
            peak = max(run_measured(patch)[1] for _ in range(3))
            log(f"  peak resident memory {peak / 1024:.1f} MB, {peak * 1024 / count:.0f} bytes per file")
        finally:
            server.stop()
            shutil.rmtree(os.path.join(work, "check-install"), ignore_errors=True)


def bench_signed(build, work):
    count = 10000
    files = check_setup(build, work, count)
    server = nginx(work, work)
    try:
        signed_url, unsigned_url = f"{server.url}/check-signed-{count}", f"{server.url}/check-unsigned-{count}"
        # One install for both: the same files, checked against the same entries. Two installs made
        # one after the other differ by up to 6 % on their own (the same unsigned check of each).
        install = checked_install(build, work, "signed-install", files, signed_url, "--public-key", PUB)
        qvnctl = os.path.join(build, "cmd", "qvnctl")
        signed = [qvnctl, "patch", install, "--url", signed_url, "--public-key", PUB]
        unsigned = [qvnctl, "patch", install, "--url", unsigned_url]
        run_measured(unsigned)  # nginx has read the unsigned manifest once too
        os.sync()
        # The two differ by a millisecond or so in runs of about 55 ms, while this machine's speed drifts by
        # more than that over a benchmark. Each pair's runs follow each other, in turn signed or unsigned
        # first, and the figure is the median of the pairs' ratios, which a drift moves far less than the
        # ratio of two medians. The unsigned check against itself measured this way gave 0.99 to 1.00 over
        # 250 pairs, and 0.99 to 1.04 over 84.
        ours, peer = [], []
        for i in range(36 * REPEATS):
            if i % 2 == 0:
                ours.append(run_measured(signed)[0])
                peer.append(run_measured(unsigned)[0])
            else:
                peer.append(run_measured(unsigned)[0])
                ours.append(run_measured(signed)[0])
        paired = statistics.median(x / y for x, y in zip(ours, peer))
        a, b = statistics.median(ours), statistics.median(peer)
        verdict = "met" if paired <= 1.05 else "NOT met"
        log(f"no-change check, {count:,} files, signed against unsigned: median ratio of {len(ours)} pairs "
            f"{paired:.3f} (target 1.05x: {verdict}); medians {a:.3f} s against {b:.3f} s, ratio {a / b:.3f}; "
            f"best {min(ours):.3f} s against {min(peer):.3f} s")
    finally:
        server.stop()
        shutil.rmtree(os.path.join(work, "signed-install"), ignore_errors=True)


def bench_publish(build, work):
    files = [(f"data/pack{i:02d}.bin", 100 * MiB) for i in range(20)]
    game = make_game(os.path.join(work, "publish-game"), files)
    out, copy = os.path.join(work, "publish-out"), os.path.join(work, "publish-cp")
    paths = [os.path.join(game, name) for name, _ in files]
    try:
        ours = [os.path.join(build, "cmd", "qvnctl"), "publish", game, out, "--release", "1", "--sign", private_key(work)]
        peer = ["sh", "-c", f'printf "%s\\0" "$@" | xargs -0 -n 1 -P {os.cpu_count()} xxhsum -H64 >/dev/null && '
                f'cp -r "{game}" "{copy}"', "xxhsum-cp"] + paths
        run_measured(["xxhsum", "-H64"] + paths)  # both read from the page cache
        def no_output():
            shutil.rmtree(out, ignore_errors=True)
            shutil.rmtree(copy, ignore_errors=True)
            os.sync()  # the last run's data written back first
        a, b = alternate(ours, peer, REPEATS, no_output)
        compare_named("publish, 2 GB in 20 files", "qvnctl publish --sign", a, b,
                      f"xxhsum -H64 on {os.cpu_count()} cores + cp -r", 1.2)
    finally:
        shutil.rmtree(out, ignore_errors=True)
        shutil.rmtree(copy, ignore_errors=True)


def disk_kib(*paths):
    """What du counts for the paths together: a file linked from several counts once."""
    out = subprocess.run(["du", "-sk", "-c", *paths], capture_output=True, text=True, check=True).stdout
    return int(out.splitlines()[-1].split()[0])


def bench_share(build, work):
    files = [(f"data/pack{i:02d}.bin", 100 * MiB) for i in range(10)]
    game = make_game(os.path.join(work, "share-game"), files)
    last, nxt = os.path.join(work, "share-7"), os.path.join(work, "share-8")
    qvnctl, key = os.path.join(build, "cmd", "qvnctl"), private_key(work)
    full = [qvnctl, "publish", game, last, "--release", "7", "--sign", key]
    shared = ["sh", "-c", f'cp -al "{last}" "{nxt}" && exec "$@"', "cp-al-publish",
              qvnctl, "publish", game, nxt, "--release", "8", "--sign", key]
    try:
        a, b = [], []
        for _ in range(REPEATS):
            for path in (last, nxt):
                shutil.rmtree(path, ignore_errors=True)
            os.sync()
            b.append(run_measured(full)[0])
            os.sync()  # the full publish's data written back before the shared run starts
            a.append(run_measured(shared)[0])
        compare_named("unchanged 1 GB in 10 files, the next release", "cp -al + qvnctl publish --sign", a, b,
                      "a full qvnctl publish --sign", 0.3)
        one, both = disk_kib(last), disk_kib(last, nxt)
        extra = (both - one) / one
        log(f"  disk: both releases {both / 1024:.1f} MiB, one {one / 1024:.1f} MiB, {100 * extra:.2f} % more "
            f"(target under 1 %: {'met' if extra < 0.01 else 'NOT met'})")
    finally:
        for path in (last, nxt):
            shutil.rmtree(path, ignore_errors=True)


def bench_verify(build, work):
    count = 10000
    files = check_setup(build, work, count)
    tree = os.path.join(work, f"check-signed-{count}")
    paths = [os.path.join(tree, "downloads", "client", name) for name, _ in files]
    ours = [os.path.join(build, "cmd", "qvnctl"), "verify", tree, "--public-key", PUB]
    # Batches of files per xxhsum, on every core: 10,000 process starts would
    # measure process starts, not hashing.
    peer = ["sh", "-c", f'printf "%s\\0" "$@" | xargs -0 -n {count // (4 * os.cpu_count())} -P {os.cpu_count()} '
            f'xxhsum -H64 >/dev/null', "xxhsum-all"] + paths
    run_measured(peer)  # both read from the page cache
    a, b = alternate(ours, peer, 3 * REPEATS)  # short runs: more of them
    compare_named(f"verify, {count:,} files, signed", "qvnctl verify", a, b,
                  f"xxhsum -H64 on {os.cpu_count()} cores", 1.2)


def bench_hash(build, work):
    files = [(f"data/pack{i:02d}.bin", 100 * MiB) for i in range(20)]
    client = make_client(build, os.path.join(work, "hash-server"), files)
    install = os.path.join(work, "hash-install")
    paths = place_files(client, install, files, os.link)  # same pages, no copy
    cache = os.path.join(install, "data", "launcher_cache.json")
    server = devupdate(build, client)
    try:
        patch = [os.path.join(build, "cmd", "qvnctl"), "patch", install, "--url", server.url]
        xxhsum = ["xxhsum", "-H64"] + paths
        # The first check hashes on every core: so does this peer.
        xxhsum_all = ["sh", "-c", f'printf "%s\\0" "$@" | xargs -0 -n 1 -P {os.cpu_count()} xxhsum -H64 >/dev/null',
                      "xxhsum-all"] + paths
        run_measured(xxhsum)  # both read from the page cache
        def no_cache_file():
            if os.path.exists(cache):
                os.remove(cache)
        ours, peer = alternate(patch, xxhsum, REPEATS, no_cache_file)
        compare("first check, 2 GB in 20 files", ours, peer, "xxhsum -H64", 1.1)
        ours, peer = alternate(patch, xxhsum_all, REPEATS, no_cache_file)
        compare("first check, 2 GB in 20 files", ours, peer, f"xxhsum -H64 on {os.cpu_count()} cores", 1.0)
    finally:
        server.stop()


def bench_download(build, work):
    files = [(f"data/part{i:03d}.bin", 5 * MiB) for i in range(200)]
    root = os.path.join(work, "download-server")
    client = make_client(build, root, files)
    install = os.path.join(work, "download-install")
    peer_dir = os.path.join(work, "download-curl")
    server = nginx(work, root)
    try:
        config = os.path.join(work, "curl.cfg")
        with open(config, "w") as f:
            for name, _ in entries(client):
                f.write(f'url = "{server.url}/downloads/client/{name}"\n')
                f.write(f'output = "{peer_dir}/{name.replace("/", "_")}"\n')
        patch = [os.path.join(build, "cmd", "qvnctl"), "patch", install, "--url", server.url]
        curl = ["curl", "--parallel", "--parallel-max", "8", "--fail", "--silent", "--show-error", "-K", config]
        aria_input = os.path.join(work, "aria2.txt")
        with open(aria_input, "w") as f:
            for name, _ in entries(client):
                f.write(f"{server.url}/downloads/client/{name}\n  out={name.replace('/', '_')}\n")
        aria2 = ["aria2c", "-j", "8", "--quiet", "--allow-overwrite=true", "--auto-file-renaming=false",
                 "--file-allocation=none", "-d", peer_dir, "-i", aria_input]
        def empty_folders():
            fresh_install(install)
            fresh_install(peer_dir)
            os.sync()  # the last run's data written back first
        ours, peer = alternate(patch, curl, REPEATS, empty_folders)
        compare("download, 1 GB in 200 files", ours, peer, "curl --parallel-max 8", 1.1)
        # curl leaves its files in the page cache, where a power loss takes them; ours are on the
        # disk before they take their names. The same curl with its files then sent to the disk:
        curl_synced = ["sh", "-c", '"$@" && sync -f "$0"', peer_dir] + curl
        ours, peer = alternate(patch, curl_synced, REPEATS, empty_folders)
        compare("download, 1 GB in 200 files", ours, peer, "curl --parallel-max 8, then sync", 1.1)
        ours, peer = alternate(patch, aria2, REPEATS, empty_folders)
        compare("download, 1 GB in 200 files", ours, peer, "aria2c -j 8", 1.0)
    finally:
        server.stop()
        shutil.rmtree(install, ignore_errors=True)
        shutil.rmtree(peer_dir, ignore_errors=True)


def bench_memory(build, work):
    root = os.path.join(work, "memory-server")
    make_client(build, root, [("data/world.bin", 2048 * MiB)])
    install = os.path.join(work, "memory-install")
    fresh_install(install)
    server = nginx(work, root)
    try:
        seconds, peak = run_measured([os.path.join(build, "cmd", "qvnctl"), "patch", install, "--url", server.url])
        verdict = "met" if peak < 64 * 1024 else "NOT met"
        log(f"peak memory, one 2 GB download: {peak / 1024:.1f} MB resident in {seconds:.2f} s "
            f"(target under 64 MB: {verdict})")
    finally:
        server.stop()
        shutil.rmtree(install, ignore_errors=True)


def bench_resume(build, work):
    size = 1024 * MiB
    client = make_client(build, os.path.join(work, "resume-server"), [("data/world.bin", size)])
    install = os.path.join(work, "resume-install")
    fresh_install(install)
    qvnctl = os.path.join(build, "cmd", "qvnctl")
    try:
        cut = devupdate(build, client, "--reset", "data/world.bin")
        try:
            first = subprocess.run([qvnctl, "patch", install, "--url", cut.url], stdout=subprocess.DEVNULL,
                                   stderr=subprocess.PIPE, text=True)
        finally:
            cut.stop()
        if first.returncode == 0:
            sys.exit("the cut-off run succeeded")
        kept = os.path.getsize(os.path.join(install, "data", "world.bin.tmp"))
        whole = devupdate(build, client)
        try:
            second = subprocess.run([qvnctl, "patch", install, "--url", whole.url], stdout=subprocess.DEVNULL,
                                    stderr=subprocess.PIPE, text=True)
        finally:
            whole.stop()
        if second.returncode != 0:
            sys.exit(f"the resumed run failed: {second.stderr[-400:]}")
        # "Downloading game files... 50% (512 / 1024 MB)": what the second run fetched.
        fetched = max(int(m) for m in re.findall(r"\((\d+) / \d+ MB\)", second.stderr)) * MiB
        total = kept + fetched
        log(f"resumed download, 1 GB cut at {kept / MiB:.0f} MB: {total / MiB:.0f} MB fetched in all, "
            f"ratio {total / size:.2f} to the file (target 1.0x, MB-rounded)")
    finally:
        shutil.rmtree(install, ignore_errors=True)


def bench_limit(build, work):
    # 8 workers at once, so that the cap is shared, for about 30 s at the limit.
    limit = 4 * MiB
    files = [(f"data/part{i:02d}.bin", 3 * MiB) for i in range(40)]
    client = make_client(build, os.path.join(work, "limit-server"), files)
    total = sum(size for _, size in files)
    install = os.path.join(work, "limit-install")
    fresh_install(install)
    server = nginx(work, os.path.join(work, "limit-server"))
    try:
        seconds, _ = run_measured([os.path.join(build, "cmd", "qvnctl"), "patch", install, "--url", server.url,
                                   "--limit-rate", f"{limit // MiB}M"])
        rate = total / seconds
        off = rate / limit - 1
        verdict = "met" if abs(off) <= 0.10 else "NOT met"
        log(f"download limit {limit / MiB:.0f} MiB/s, {total / MiB:.0f} MiB in {len(files)} files from nginx: "
            f"{seconds:.2f} s, {rate / MiB:.3f} MiB/s, {off * 100:+.1f} % of the limit (target within 10 %: {verdict})")
    finally:
        server.stop()
        shutil.rmtree(install, ignore_errors=True)


BENCHES = {"check": bench_check, "signed": bench_signed, "publish": bench_publish, "share": bench_share, "hash": bench_hash, "download": bench_download, "resume": bench_resume,
           "memory": bench_memory, "verify": bench_verify, "limit": bench_limit}


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    build, work = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    os.makedirs(work, exist_ok=True)
    for name in sys.argv[3:] or list(BENCHES):
        if name not in BENCHES:
            sys.exit(f"unknown benchmark {name}; one of {', '.join(BENCHES)}")
        BENCHES[name](build, work)


if __name__ == "__main__":
    main()
