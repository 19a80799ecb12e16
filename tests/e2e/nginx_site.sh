#!/usr/bin/env bash
# deploy/nginx's site installed on a stock Debian nginx the way the operator's
# guide says, beside Debian's default site, in a private prefix: Debian's own
# nginx.conf and default site with only the paths, the port and the user a
# private run must change, plus the open-file cache tuning many servers carry
# at the http level. The releases reach the server with the guide's rsync
# commands (a local folder standing for the server). Both sites answer their
# own; the manifest, its signature and a game file stay paired with the
# release the live link points at across the switch; errors, hidden names and
# temporaries are never served or cached.
#   nginx_site.sh
set -euo pipefail
work=$(mktemp -d)
fail() { echo "FAIL: $*" >&2; exit 1; }
source "$(dirname "$0")/release_lib.sh"
trap 'stop_nginx; rm -rf "$work"' EXIT
repo=$(cd "$(dirname "$0")/../.." && pwd)
guide=$repo/docs/operators.md
host=update.example.net
etc=$work/etc/nginx # stands for /etc/nginx

# --- two releases on the publishing machine, and what must never be served ----
# Release 2 starts from hard links to release 1 and changes all but one file.
published=$work/releases
mkdir -p "$published/1/downloads/client/data"
head -c 9000 /dev/urandom >"$published/1/downloads/client/data/map.bin"
hidden=(/.env /downloads/client/.hidden /downloads/client/data/.staging/map.bin
  /downloads/client/client.exe.publish.tmp /downloads/client/data/.map.bin.tmp /downloads/client/copy.tmp/map.bin)
for p in "${hidden[@]}"; do
  mkdir -p "$(dirname "$published/1$p")"
  printf 'not for players\n' >"$published/1$p"
done
for r in 1 2; do
  c=$published/$r/downloads/client
  [ "$r" = 1 ] || { cp -al "$published/1" "$published/$r"; rm "$c/manifest.txt" "$c/manifest.txt.sig" "$c/client.exe"; }
  printf '#release\t%s\n' "$r" >"$c/manifest.txt"
  head -c 3000 /dev/urandom >>"$c/manifest.txt"
  head -c 70 /dev/urandom >"$c/manifest.txt.sig"
  head -c 5000 /dev/urandom >"$c/client.exe"
done

# --- the guide's copy to the servers ----------------------------------------------
# Its first sh block after "## Switching a live server", with each host's
# folder a local one. After every rsync, the manifests the server holds.
server=$work/server
mkdir -p "$server/releases"
copied=()
rsync() {
  command rsync "$@"
  copied+=("$(cd "$server/releases" && find . -name 'manifest.txt*' | sort | tr '\n' ' ')")
}
copy=$(awk '/^## Switching a live server/ { n = 1; next } n && /^```sh$/ { b = 1; next } b && /^```$/ { exit } b' "$guide")
echo "$copy" | grep -q 'rsync .*\$host:/srv/quorvane/releases/' || fail "the guide copies no release with rsync to \$host: $copy"
copy=${copy//\$host:\/srv\/quorvane\/releases\//$server/releases/}
copy=${copy//\/srv\/quorvane\/releases\//$published/}
eval "$copy"
[ ${#copied[@]} -ge 2 ] && [ -z "${copied[0]}" ] ||
  fail "the first rsync copied manifests before their files: ${copied[0]:-no rsync ran}"
all="./1/downloads/client/manifest.txt ./1/downloads/client/manifest.txt.sig ./2/downloads/client/manifest.txt ./2/downloads/client/manifest.txt.sig "
[ "${copied[-1]}" = "$all" ] || fail "the copy ended without every manifest: ${copied[-1]}"
diff -r "$published" "$server/releases" >/dev/null || fail "the server's releases differ: $(diff -r "$published" "$server/releases" | head -5)"
[ "$(stat -c %i "$server/releases/1/downloads/client/data/map.bin")" = \
  "$(stat -c %i "$server/releases/2/downloads/client/data/map.bin")" ] ||
  fail "the copy took two files for one that did not change"
c=$server/releases/1/downloads/client
live=$server/live
ln -s "$server/releases/1" "$live"

# --- Debian's stock configuration in a private prefix --------------------------
[ -f /etc/nginx/nginx.conf ] && [ -f /etc/nginx/sites-available/default ] ||
  fail "no stock Debian nginx configuration in /etc/nginx (package nginx-common)"
mkdir -p "$etc/conf.d" "$etc/sites-enabled" "$work/log" "$work/html"
# Debian's modules load by paths relative to nginx's prefix, /usr/share/nginx.
[ ! -e /usr/share/nginx/modules ] || ln -s /usr/share/nginx/modules "$work/modules"
printf 'the default site\n' >"$work/html/index.html"
# Hosts without IPv6 cannot bind [::1]; the stock site's IPv6 lines go then.
v6=yes
grep -q '^0\{31\}1 .* lo$' /proc/net/if_inet6 2>/dev/null || v6=""
# private_listen FILE PORT: port 80 of FILE becomes PORT on loopback.
private_listen() {
  sed -i -e "s|^\(\s*listen\s\+\)80\b|\1127.0.0.1:$2|" -e "s|^\(\s*listen\s\+\)\[::\]:80\b|\1[::1]:$2|" "$1"
  [ -n "$v6" ] || sed -i '/^\s*listen\s\+\[::1\]/d' "$1"
}
stock() {
  local user='user root;'
  # As root the workers would otherwise drop to www-data, who cannot read $work.
  [ "$(id -u)" -eq 0 ] || user=''
  # One worker, whose cache of open files every request below meets, or a
  # request could reach a worker that never opened the file.
  sed -e "s|^user .*;|$user|" -e "s|^worker_processes .*;|worker_processes 1;|" -e "s|/run/nginx.pid|$work/nginx.pid|" -e "s|/var/log/nginx/|$work/log/|" \
    -e "s|/etc/nginx/conf.d/|$etc/conf.d/|" -e "s|/etc/nginx/sites-enabled/|$etc/sites-enabled/|" \
    /etc/nginx/nginx.conf >"$etc/nginx.conf"
  # The common tuning line, and nginx's temporary folders under the prefix.
  sed -i "s|^http {|&\n\topen_file_cache max=1000 inactive=60s;\n\topen_file_cache_valid 60s;\n\tclient_body_temp_path $work/body;\n\tproxy_temp_path $work/proxy;\n\tfastcgi_temp_path $work/fastcgi;\n\tuwsgi_temp_path $work/uwsgi;\n\tscgi_temp_path $work/scgi;|" \
    "$etc/nginx.conf"
  grep -q "open_file_cache_valid" "$etc/nginx.conf" && grep -q "^worker_processes 1;" "$etc/nginx.conf" ||
    fail "the stock nginx.conf has no 'http {' or 'worker_processes' line"
  sed "s|/var/www/html|$work/html|" /etc/nginx/sites-available/default >"$etc/sites-enabled/default"
  private_listen "$etc/sites-enabled/default" "$1"
}

# --- the guide's steps ----------------------------------------------------------
# The first sh block after the guide's "## nginx", run line by line against
# the prefix; a step this script does not know fails, so the guide cannot
# change without the test.
steps=$(awk '/^## nginx$/ { n = 1; next } n && /^```sh$/ { b = 1; next } b && /^```$/ { exit } b' "$guide")
[ -n "$steps" ] || fail "the guide has no install steps under '## nginx'"
prefix=(-p "$work" -e "$work/log/error.log" -c "$etc/nginx.conf")
install_site() {
  local step site=""
  while IFS= read -r step; do
    case "$step" in
      "sudo cp deploy/nginx/update-server.conf /etc/nginx/conf.d/"*.conf)
        site=$etc/conf.d/${step##*/}
        (cd "$repo" && cp deploy/nginx/update-server.conf "$site") ;;
      "sudo editor /etc/nginx/conf.d/"*)
        [ -n "$site" ] && [ "$site" = "$etc/conf.d/${step##*/}" ] || fail "the guide edits a file it did not copy: $step"
        # The root; the server_name stays as shipped: requests name it.
        sed -i "s|^\(\s*\)root /srv/quorvane/live;|\1root $live;|" "$site"
        grep -q "root $live;" "$site" || fail "the site has no 'root /srv/quorvane/live;' line"
        private_listen "$site" "$1" ;;
      "sudo nginx -t && sudo systemctl reload nginx")
        "$nginx" "${prefix[@]}" -t >"$work/check.txt" 2>&1 || fail "nginx -t: $(cat "$work/check.txt")"
        if grep -q -e '\[warn\]' -e '\[emerg\]' "$work/check.txt"; then fail "nginx -t warns: $(cat "$work/check.txt")"; fi
        "$nginx" "${prefix[@]}" -g 'daemon off;' &
        nginx_pid=$! ;;
      *) fail "a step of the guide this test does not know: $step" ;;
    esac
  done <<<"$steps"
  [ -n "$nginx_pid" ] || fail "the guide's steps never start nginx"
}
for _ in 1 2 3 4 5; do
  port=$(free_port)
  rm -f "$etc"/conf.d/* "$work/log/error.log"
  stock "$port"
  install_site "$port"
  # A safety limit for a busy machine, not a measure.
  for _ in $(seq 600); do
    curl -s -o /dev/null "http://127.0.0.1:$port/" && break
    kill -0 "$nginx_pid" 2>/dev/null || break
    sleep 0.05
  done
  kill -0 "$nginx_pid" 2>/dev/null && break
  stop_nginx
  # Another program took the port in between: try another.
  grep -q "Address already in use" "$work/log/error.log" || fail "nginx did not start: $(cat "$work/log/error.log")"
done
url=http://127.0.0.1:$port
fetch() { curl -s -H "Host: $host" "$@"; }

# --- each site answers its own ---------------------------------------------------
[ "$(curl -s "$url/")" = "the default site" ] || fail "the default site does not answer: $(curl -s -i "$url/")"
bases=("$url")
[ -z "$v6" ] || bases+=("http://[::1]:$port")
for base in "${bases[@]}"; do
  for f in client.exe manifest.txt manifest.txt.sig; do
    fetch -g "$base/downloads/client/$f" >"$work/got" || fail "$base/downloads/client/$f: no answer"
    cmp -s "$work/got" "$c/$f" || fail "$base serves another $f than release 1's: $(fetch -g -i "$base/downloads/client/$f" | head -c 300)"
  done
done

# --- errors, hidden names and temporaries ---------------------------------------
# PATH STATUS CACHE-CONTROL: every error no cache may keep.
while read -r path status cache; do
  h=$(fetch -D - -o /dev/null "$url$path" | tr -d '\r')
  echo "$h" | grep -q "^HTTP/1.1 $status " || fail "$path: not $status: $h"
  echo "$h" | grep -qx "Cache-Control: $cache" || fail "$path: Cache-Control is not '$cache': $h"
done <<EOF
/downloads/client/client.exe 200 public, max-age=60, no-transform
/downloads/client/missing.bin 404 no-store
/downloads/client/data/ 404 no-store
/downloads/client/%2Ehidden 404 no-store
/ 404 no-store
$(printf '%s 404 no-store\n' "${hidden[@]}")
EOF

# --- the switch of the live link ------------------------------------------------
# Each file was opened above, so a cache of open files holds all three of
# release 1; right after the switch every one must be release 2's.
ln -sfn "$server/releases/2" "$server/live.new"
mv -T "$server/live.new" "$live"
for f in manifest.txt manifest.txt.sig client.exe; do
  fetch "$url/downloads/client/$f" >"$work/got"
  cmp -s "$work/got" "$server/releases/2/downloads/client/$f" || fail "after the switch $f is not release 2's"
done

echo "nginx site on a stock Debian nginx: all checks passed"
