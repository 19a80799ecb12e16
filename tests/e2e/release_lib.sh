# What the release channel's end-to-end scripts share: nginx serving a
# published tree with deploy/nginx's committed site, and checks on installs. Sourced after `set -euo pipefail`, with
# $work (a scratch folder) and fail() defined; the caller's EXIT trap calls
# stop_nginx.
#   start_nginx ROOT: the update server's site on a free loopback port ($url,
#     access log $log) and, from the same site, a mirror of it on another port
#     ($mirror_url, access log $mirror_log), both serving ROOT (which may be a
#     symbolic link swapped while they run). start_nginx ROOT no-ranges: game
#     files are sent whole whatever a request asks, as by a server without
#     range support.
#   mark NAME, requests_between A B [LOG]: what a run asked for.
#   free_port: a loopback port nobody listens on at the time.
#   go_live TREE: switches the release served at ROOT=$work/live.
#   same_files INSTALL TREE, kept_release INSTALL: an install against a tree.
nginx_deploy=$(cd "$(dirname "${BASH_SOURCE[0]}")/../../deploy/nginx" && pwd)
# Debian installs nginx under /usr/sbin, which a user's PATH may leave out.
nginx=$(command -v nginx || echo /usr/sbin/nginx)
nginx_pid=""
srv=$work/nginx log=$work/nginx/access.log mirror_log=$work/nginx/mirror.log

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

stop_nginx() {
  if [ -n "$nginx_pid" ]; then
    kill "$nginx_pid" 2>/dev/null || true
    wait "$nginx_pid" 2>/dev/null || true
    nginx_pid=""
  fi
}

# site PORT ROOT [ACCESS_LOG]: the committed site with its listen and root
# lines filled in, on loopback alone (and its own access log for a mirror).
site() {
  local extra=""
  [ -z "${3:-}" ] || extra="\\n\\1access_log $3 update;"
  sed -e "s|^\( *\)listen 80;|\1listen 127.0.0.1:$1;|" -e '/^ *listen \[::\]:80;/d' -e "s|^\( *\)root .*;|\1root $2;$extra|" \
    "$nginx_deploy/update-server.conf"
}

start_nginx() {
  local root=$1 port mport
  mkdir -p "$srv"
  for _ in 1 2 3 4 5; do
    port=$(free_port) mport=$(free_port)
    [ "$port" != "$mport" ] || continue
    cp "$nginx_deploy/standalone.conf" "$srv/"
    # As root the workers would otherwise drop to a user who cannot read $work.
    [ "$(id -u)" -ne 0 ] || sed -i '1i user root;' "$srv/standalone.conf"
    sed -i 's|^\( *\)include update-server.conf;|&\n\1include mirror.conf;|' "$srv/standalone.conf"
    site "$port" "$root" >"$srv/update-server.conf"
    site "$mport" "$root" mirror.log >"$srv/mirror.conf"
    if [ "${2:-}" = no-ranges ]; then
      sed -i 's|^\( *\)try_files \$uri =404;|&\n\1max_ranges 0;|' "$srv/update-server.conf" "$srv/mirror.conf"
      grep -q "max_ranges 0;" "$srv/mirror.conf" || fail "no try_files line to add max_ranges to"
    fi
    grep -q "listen 127.0.0.1:$port;" "$srv/update-server.conf" && grep -q "root $root;" "$srv/update-server.conf" ||
      fail "deploy/nginx/update-server.conf has no 'listen 80;' or 'root ...;' line to fill in"
    grep -q "include mirror.conf;" "$srv/standalone.conf" ||
      fail "deploy/nginx/standalone.conf has no 'include update-server.conf;' line"
    : >"$srv/error.log"
    "$nginx" -p "$srv" -e "$srv/error.log" -c "$srv/standalone.conf" &
    nginx_pid=$!
    url=http://127.0.0.1:$port mirror_url=http://127.0.0.1:$mport
    # A safety limit for a busy machine, not a measure.
    for _ in $(seq 600); do
      curl -s -o /dev/null "$url/started" && curl -s -o /dev/null "$mirror_url/started" && return 0
      kill -0 "$nginx_pid" 2>/dev/null || break
      sleep 0.05
    done
    stop_nginx
    # Another program took a port in between: try others.
    grep -q "Address already in use" "$srv/error.log" || break
  done
  fail "nginx did not start: $(cat "$srv/error.log")"
}

# mark NAME: a request nginx logs, on both servers, after every request made
# before it (one worker); the lines of an access log between two marks are
# what a run asked for.
mark() {
  curl -s -o /dev/null "$url/mark/$1"
  curl -s -o /dev/null "$mirror_url/mark/$1"
  for _ in $(seq 600); do
    grep -q " /mark/$1 " "$log" && grep -q " /mark/$1 " "$mirror_log" && return 0
    sleep 0.05
  done
  fail "the mark $1 never reached nginx's access logs"
}
requests_between() { sed -n "\| /mark/$1 |,\| /mark/$2 |p" "${3:-$log}" | { grep -v " /mark/" || true; }; }

# go_live TREE: the atomic switch of the release nginx serves.
go_live() {
  ln -sfn "$1" "$work/live.new"
  mv -T "$work/live.new" "$work/live"
}

# same_files INSTALL TREE: every file of the published TREE, byte for byte
# (block indexes are the server's, for patching, never installed).
same_files() {
  local f
  while read -r f; do
    cmp -s "$2/downloads/client/$f" "$1/$f" || fail "$f of $1 differs from $2"
  done < <(cd "$2/downloads/client" && find . -type f ! -name 'manifest.txt*' ! -name '*.qvnblocks')
}
# Between the marks $1 and $2 the update URL served the manifest and its
# signature alone, and the live mirror every file published in the tree $3
# (block indexes serve patches, which a fresh install has none of).
served_by_live_mirror() {
  local origin files mirror f
  origin=$(requests_between "$1" "$2")
  files=$(echo "$origin" | { grep -v ' /downloads/client/manifest\.txt\(\.sig\)\? ' || true; })
  [ -z "$files" ] || fail "the update URL served game files while a mirror was up: $files"
  echo "$origin" | grep -q '^200 GET /downloads/client/manifest.txt.sig ' || fail "no signature from the update URL: $origin"
  mirror=$(requests_between "$1" "$2" "$mirror_log")
  while read -r f; do
    f=${f#./}
    echo "$mirror" | grep -q "^200 GET /downloads/client/${f// /%20} " || fail "$f did not come from the live mirror: $mirror"
  done < <(cd "$3/downloads/client" && find . -type f ! -name 'manifest.txt*' ! -name '*.qvnblocks')
}
kept_release() { sed -n 's/^release\t//p' "$1/data/update_release.txt" 2>/dev/null | tr -d '\r'; }
