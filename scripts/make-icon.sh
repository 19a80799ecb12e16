#!/usr/bin/env bash
# Draws the launcher's icon (a gilded Q-rune on a night-blue shield) and writes
# cmd/qvnlauncher/res/launcher.ico with the sizes Windows asks for.
# Needs ImageMagick (installed by scripts/setup.sh). The result is committed.
set -euo pipefail
cd "$(dirname "$0")/.."
out=cmd/qvnlauncher/res/launcher.ico
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

convert -size 256x256 radial-gradient:'#2b3f73'-'#0b1229' \
  \( -size 256x256 xc:black -fill white -draw "roundrectangle 8,8 247,247 48,48" \) \
  -alpha off -compose CopyOpacity -composite "$tmp/base.png"
convert "$tmp/base.png" \
  -fill none -stroke '#6b4a12' -strokewidth 30 -draw "circle 128,120 128,48" \
  -stroke '#f0c552' -strokewidth 20 -draw "circle 128,120 128,50" \
  -stroke '#6b4a12' -strokewidth 30 -draw "line 150,150 206,214" \
  -stroke '#f0c552' -strokewidth 20 -draw "line 150,150 204,212" \
  -stroke none -fill '#fff1b8' -draw "polygon 128,86 146,120 128,154 110,120" \
  -stroke '#c99a2e' -strokewidth 4 -fill none -draw "roundrectangle 14,14 241,241 44,44" \
  "$tmp/icon256.png"
for s in 16 24 32 48 64; do
  convert "$tmp/icon256.png" -filter Lanczos -resize ${s}x${s} "$tmp/icon$s.png"
done
convert "$tmp/icon16.png" "$tmp/icon24.png" "$tmp/icon32.png" "$tmp/icon48.png" "$tmp/icon64.png" \
  "$tmp/icon256.png" "$out"
echo "wrote $out"
