#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build/fuzz and runs them for a
# bounded time, seeded with known good and bad inputs.
#   scripts/fuzz.sh TARGET SECONDS   one target; its corpus grows in
#                                    build/fuzz/corpus/TARGET across runs
#   scripts/fuzz.sh all SECONDS      every target, each on its seeds alone
#                                    (the test command's check): exits 1 when
#                                    one does not build, has no seeds or fails
# A target is fuzz/NAME_fuzz.cpp, declared as fuzz_NAME in fuzz/CMakeLists.txt
# and seeded below. A crash leaves its input in build/fuzz/crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=$(cd fuzz && ls ./*_fuzz.cpp | sed 's|^\./||; s|_fuzz\.cpp$||')
if [ $# -ne 2 ] || ! { [ "$1" = all ] || grep -qx -- "$1" <<<"$targets"; } || ! [[ $2 =~ ^[0-9]+$ ]]; then
  echo "usage: scripts/fuzz.sh all|$(tr '\n' '|' <<<"$targets" | sed 's/|$//') SECONDS" >&2
  exit 2
fi
what=$1
seconds=$2

bash scripts/setup.sh
cmake -S fuzz -B build/fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_COMPILER=clang++-16 >/dev/null

# make_seeds TARGET FOLDER: known inputs of TARGET written into FOLDER; fails
# for a target that has none, so that a new target is never run unseeded.
make_seeds() {
local seeds=$2
seed() { printf "$2" >"$seeds/$1"; }
head12='\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
case $1 in
  packet)
    # The connect request, an acknowledgement, and the size field's edges.
    seed connect "$head12\x1a\xa0\x01""1.0\x00CLIENT\x00"
    seed ack5 '\x05\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x0e\x40'
    seed short13 '\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0a\x0b\x0c\x0e'
    seed size14 "$head12\x0e\x00"
    seed size0 "$head12\x00\x00"
    seed longer "$head12\x10\x20\xaa\xbb\xcc\xdd"
    seed shorter "$head12\x10\x20\xaa"
    ;;
  messages)
    seed one '\x05\x00\xe3\x00\x01'
    seed badsecond '\x05\x00\xe3\x00\x01\x03\x00\xe0\x00'
    seed trailing '\x05\x00\xe3\x00\x01\x03\x00'
    seed rawlong '\xe3\x00\x01\x02'
    seed unknown '\x04\x00\x34\x12'
    seed accept '\x04\x00\xe0\x00'
    seed single '\xe0'
    ;;
  reader)
    # Byte 0: the count of operation bytes (0 uint8, 1 uint16, 2 text, 3 skip).
    seed address '\x04\x02\x01\x00\x02127.0.0.1\x00\x4e\x1f\x01'
    seed login '\x05\x02\x4b\x4b\x02\x02\x01\x01name\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00token\x00'
    seed servers '\x06\x00\x00\x00\x02\x01\x00\x01\x01\x07A\x00\x2a\x00\x00'
    seed nozero '\x01\x02hi'
    seed onebyte '\x01\x01\x2a'
    ;;
  login_reply)
    zeros19='\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00'
    seed token "\x00\x01srv\x00$zeros19""fresh\x00"
    seed notoken "\x00\x01srv\x00$zeros19"
    seed cuttoken "\x00\x01srv\x00$zeros19""cut"
    seed bare '\x00\x01'
    seed cutskip '\x00\x01\x00\xaa\x41\x42\x00'
    seed refused '\x00\x00\x01'
    seed failed '\x00\x00'
    ;;
  server_list)
    seed one '\x01\x01\x07A\x00\x2a\x00\x00'
    seed two '\x02\x01\x07A\x00\x2a\x00\x00\x00\x09BC\x00\x01\x02\xff'
    seed short '\x02\x01\x07A\x00\x2a\x00\x00'
    seed none '\x00'
    seed cut '\x01\x01\x07A'
    ;;
  game_data)
    seed whole '\x03\x02\x01\xaa\xbb\xbb\xbb\xbbAnn\x00\xcc\xcc\xcc\xccguild\x00\xdd\xdd\xdd\xdd\xee\x2a'
    seed aftername '\x01\x00\x04\xaa\xbb\xbb\xbb\xbbBo\x00'
    seed five '\x01\x02\x03\x04\x05'
    seed empty '\x00\x00\x00\x00\x00'
    ;;
  gameserver_addr)
    seed notoken '127.0.0.1\x00\x4e\x1f\x01'
    seed token '127.0.0.1\x00\x4e\x1f\x07entry-token\x00'
    seed cuttoken '127.0.0.1\x00\x4e\x1f\x01cut'
    seed short '127.0.0.1\x00\x4e\x1f'
    seed nohost '127.0.0.1'
    ;;
  bmp)
    # A built-in button (32-bit, bottom-up) and small 24-bit files, top-down and keyed.
    cp cmd/qvnlauncher/ui/assets/exit_0.bmp "$seeds/button32"
    seed rgb24 'BM\x00\x00\x00\x00\x00\x00\x00\x006\x00\x00\x00(\x00\x00\x00\x03\x00\x00\x00\x02\x00\x00\x00\x01\x00\x18\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\xff\x00\xff\x01\x02\x03\x04\x05\x06\x00\x00\x00\x07\x08\x09\xff\x00\xff\x0a\x0b\x0c\x00\x00\x00'
    seed topdown 'BM\x00\x00\x00\x00\x00\x00\x00\x006\x00\x00\x00(\x00\x00\x00\x01\x00\x00\x00\xfe\xff\xff\xff\x01\x00\x20\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00\x01\x02\x03\x00\xff\x00\xff\x00'
    ;;
  cache)
    seed written '{"entries":{"a/b.pak":{"size":12,"mtime":"2023-11-14T18:43:20.12-03:30","hash":"0123456789abcdef"},"c":{"size":-1,"mtime":"1970-01-01T00:00:00Z","hash":""}}}'
    seed spelled ' { "entries" : { "a": { "hash": "h", "x": [1, {}], "size": 7, "mtime": "2023-11-14t22:13:20.5z" } } }'
    seed escaped '{"entries":{"q\\"\\\\x":{"size":5,"mtime":"2023-11-14T22:13:20Z","hash":"h"}}}'
    ;;
  manifest)
    seed plain '0123456789abcdef\tdata/a.pak\t10\nfedcba9876543210\tlauncher.exe\t3\n'
    seed aliases '\xef\xbb\xbfh\t./data//optionconfig.cfg\t1\r\nh\tdata\\x\\..\\y\t+2\nh\tNUL.txt\t3\n'
    seed edges 'h\tlauncher.exe.\t1\nh\tCOM1\t2\nh\ta\x00b\t3\nh\tx\t4398046511105\nh\tx.tmp\t-1\n'
    ;;
  pack)
    # A standard zip (stored, deflated, a directory, a comment) and the same
    # archive as a plain and as a scrambled pack, with pack signatures in
    # entry data and names to look up in every spelling.
    python3 - "$seeds" "$(sed -n 's/^set(QVN_PACK_KEY "\([^"]*\)".*/\1/p' cmake/Settings.cmake)" <<'PY'
import io, os, sys, zipfile
sys.path.insert(0, "tests/support")
from packformat import zip_to_pack
seeds, key = sys.argv[1], sys.argv[2].encode()
buf = io.BytesIO()
with zipfile.ZipFile(buf, "w") as z:
    z.writestr("Music/Theme.mp3", b"E$\x01\x01E%\x02\x02" * 8, zipfile.ZIP_STORED)
    z.writestr("data\\Readme.txt", b"readme " * 40, zipfile.ZIP_DEFLATED)
    z.writestr("dir/", b"")
    z.writestr("empty", b"", zipfile.ZIP_DEFLATED)
    z.comment = b"comment"
archive = buf.getvalue()
for name, content in (("zip", archive), ("plain", zip_to_pack(archive, b"")), ("scrambled", zip_to_pack(archive, key))):
    with open(os.path.join(seeds, name), "wb") as f:
        f.write(content)
PY
    ;;
  link)
    seed play 'qvn://play?user=a%%20b&host=10.0.0.1&port=7000&slot=5&token=t'
    seed plus 'QVN://play/?user=a+b&user=c&host=h&port=%%2B65535&slot=x#f'
    seed forged 'qvn://play?user=a%%0A0&host=h%%0D&port=1&token=%%00'
    seed broken 'qvn://play?user=%%zz&host=h&port=99999999999999999999;x'
    ;;
  signature)
    # A signature as openssl writes it, one with short numbers, and a public key.
    cp tests/support/keys/fixtures/manifest.txt.sig "$seeds/openssl"
    seed short '\x30\x07\x02\x01\x05\x02\x02\x00\x80'
    cp tests/support/keys/fixtures/publisher.pub.pem "$seeds/pubkey"
    ;;
  blockindex)
    # The index of an empty file, and of a file of 5,000 bytes (two blocks of
    # 4 KiB, the second one short), whose size starts with zero bytes.
    head='QVNBLOCK\x01\x00\x00\x00\x00\x10\x00\x00'
    seed empty "$head"'\x00\x00\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x00\x00\x00\x00\x00\x00\x00\x00'
    seed twoblocks "$head"'\x88\x13\x00\x00\x00\x00\x00\x00\x01\x02\x03\x04\x05\x06\x07\x08\x02\x00\x00\x00\x00\x00\x00\x00'\
'\x11\x11\x11\x11\x22\x22\x22\x22\x22\x22\x22\x22\x33\x33\x33\x33\x44\x44\x44\x44\x44\x44\x44\x44'
    ;;
  *)
    echo "fuzz: no seeds for $1 (add them to scripts/fuzz.sh)" >&2
    return 1 ;;
esac
}

# run TARGET SECONDS CORPUS: the target on its seeds and CORPUS for SECONDS.
run() {
  local seeds=build/fuzz/seeds/$1
  rm -rf "$seeds"
  mkdir -p "$seeds" "$3" build/fuzz/crashes
  make_seeds "$1" "$seeds" || return 1
  "build/fuzz/fuzz_$1" -max_total_time="$2" -print_final_stats=1 \
    -artifact_prefix="build/fuzz/crashes/$1-" "$3" "$seeds"
}

if [ "$what" != all ]; then
  cmake --build build/fuzz -j2 --target "fuzz_$what"
  run "$what" "$seconds" "build/fuzz/corpus/$what"
  exit
fi

# Every target: its output in build/fuzz/logs, one line each here.
mkdir -p build/fuzz/logs
if ! cmake --build build/fuzz -j2 --target $(sed 's/^/fuzz_/' <<<"$targets") >build/fuzz/logs/build.txt 2>&1; then
  tail -n 40 build/fuzz/logs/build.txt
  echo "fuzz: the targets do not build (build/fuzz/logs/build.txt)"
  echo "fuzz: 0 passed, 1 failed"
  exit 1
fi
passed=0
failed=0
for target in $targets; do
  scratch=build/fuzz/check/$target
  rm -rf "$scratch"
  if run "$target" "$seconds" "$scratch" >"build/fuzz/logs/$target.txt" 2>&1; then
    passed=$((passed + 1))
    echo "fuzz: $target passed"
  else
    failed=$((failed + 1))
    tail -n 30 "build/fuzz/logs/$target.txt"
    echo "fuzz: $target FAILED (build/fuzz/logs/$target.txt)"
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
