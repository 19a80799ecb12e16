#!/usr/bin/env bash
# Draws the launcher's built-in artwork with ImageMagick and writes the files
# the launcher embeds (cmd/qvnlauncher/ui/assets): the default skin, 720 x 500, and
# the nine 59 x 22 button images, all 32-bit bottom-up BMPs with pixel data at
# offset 54. Transparent parts of the skin carry the colour key, magenta.
# The results are committed; run this only to change the artwork.
set -euo pipefail
cd "$(dirname "$0")/.."
out=cmd/qvnlauncher/ui/assets
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
font=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf
serif=/usr/share/fonts/truetype/dejavu/DejaVuSerif-Bold.ttf
[ -f "$serif" ] || serif=$font

gold='#c9a24a'
goldDark='#6e5220'
goldLight='#f3d98b'

# --- The crest that rises above the body's upper right --------------------
# A pointed spire with a medallion, and two banners sweeping to the right edge.
convert -size 720x500 xc:none \
  -stroke "$goldDark" -strokewidth 3 -fill '#3b2a1c' \
  -draw "path 'M 560,104 C 600,60 660,40 716,22 L 716,48 C 672,58 630,80 604,104 Z'" \
  -draw "path 'M 588,104 C 626,84 670,76 712,74 L 712,94 C 676,96 644,100 624,106 Z'" \
  -fill '#2a1f2e' \
  -draw "polygon 440,104 470,60 520,6 570,60 600,104" \
  -stroke "$gold" -strokewidth 2 -fill none \
  -draw "polygon 446,104 474,63 520,16 566,63 594,104" \
  -stroke "$goldDark" -strokewidth 4 -fill '#1b1424' -draw "circle 520,74 520,36" \
  -stroke "$gold" -strokewidth 3 -fill none -draw "circle 520,74 520,42" \
  -stroke "$goldLight" -strokewidth 5 -fill none -draw "circle 520,70 520,52" \
  -draw "line 530,82 544,98" \
  -stroke none -fill "$goldLight" -draw "polygon 520,60 527,70 520,80 513,70" \
  -fill "$gold" -draw "circle 520,9 520,4" \
  "$tmp/crest.png"

# --- The body: dark plum stone with a double gilded border ----------------
convert -size 600x400 gradient:'#2e2336-#120d18' \
  \( -size 600x400 xc:gray50 +noise Random -colorspace Gray -blur 0x2.5 +level 44%,56% \) \
  -compose SoftLight -composite \
  \( -size 600x400 xc:black -fill white -draw "roundrectangle 0,0 599,399 16,16" \) \
  -alpha off -compose CopyOpacity -composite \
  -fill none -stroke "$goldDark" -strokewidth 3 -draw "roundrectangle 2,2 597,397 15,15" \
  -stroke "$gold" -strokewidth 1 -draw "roundrectangle 5,5 594,394 13,13" \
  -stroke '#5a4426' -strokewidth 1 -draw "roundrectangle 9,9 590,390 11,11" \
  -stroke "$gold" -fill "$gold" -draw "polygon 300,1 308,7 300,13 292,7" \
  -draw "polygon 300,387 308,393 300,399 292,393" \
  -stroke none -fill '#00000055' -draw "rectangle 10,338 589,389" \
  "$tmp/body.png"

convert "$tmp/crest.png" "$tmp/body.png" -geometry +0+100 -compose Over -composite \
  -channel A -threshold 50% +channel \
  -background magenta -alpha remove -alpha off \
  -type TrueColor -define bmp:format=bmp3 -define bmp3:alpha=true "$tmp/skin-flat.png"
# 32 bits per pixel: give the image an opaque alpha channel for the writer.
convert "$tmp/skin-flat.png" -alpha set -channel A -evaluate set 100% +channel \
  -define bmp3:alpha=true BMP3:"$out/skin.bmp"

# --- Buttons: a bronze plate with a gilded rim and an engraved label -------
button() { # name label top bottom rim text dy
  local name=$1 label=$2 top=$3 bottom=$4 rim=$5 text=$6 dy=$7
  convert -size 59x22 gradient:"$top-$bottom" \
    -fill none -stroke "$rim" -strokewidth 1 -draw "roundrectangle 0,0 58,21 4,4" \
    -stroke '#00000088' -draw "roundrectangle 1,1 57,20 3,3" \
    -stroke none -font "$font" -pointsize 11 -gravity center \
    -fill '#00000099' -annotate +1+$((dy + 1)) "$label" \
    -fill "$text" -annotate +0+$dy "$label" \
    -alpha set -channel A -evaluate set 100% +channel \
    -define bmp3:alpha=true BMP3:"$out/$name.bmp"
}
for b in exit:Exit setup:Setup run:Run; do
  name=${b%%:*} label=${b#*:}
  button "${name}_0" "$label" '#6b4e2a' '#3a2814' "$gold" '#f1e3c0' 0
  button "${name}_1" "$label" '#8f6a36' '#523818' "$goldLight" '#fff6dc' 0
  button "${name}_2" "$label" '#2e2010' '#4a3419' "$goldDark" '#d8c49a' 1
done
ls -l "$out"
