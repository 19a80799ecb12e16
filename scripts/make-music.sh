#!/usr/bin/env bash
# Composes the launcher's built-in music and writes it as
# cmd/qvnlauncher/ui/assets/music.mp3: a quiet minute in A minor (96 beats at
# 96 per minute; six rounds of Am F C G), a soft pad, a plucked arpeggio and a
# melody, ending on G so that the loop falls back onto the opening Am. It
# writes its score to a file, renders each bar with sox and encodes with lame;
# the result is committed, so the build needs neither.
#   bash scripts/make-music.sh [OUT.mp3]   (installs sox and lame when missing)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh music
out=${1:-cmd/qvnlauncher/ui/assets/music.mp3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

# The score: one bar a line, its chord and its melody as NOTE:BEATS (r: rest);
# the beats of a bar add up to 4.
cat >"$work/score.txt" <<'SCORE'
Am r:4
F  r:4
C  r:4
G  r:4
Am E5:1.5 D5:0.5 C5:1 B4:1
F  C5:2 A4:2
C  G4:1 C5:1 E5:1 G5:1
G  D5:3 r:1
Am A5:1 G5:1 E5:2
F  F5:1 E5:1 C5:2
C  E5:1.5 D5:0.5 C5:1 E5:1
G  D5:2 B4:2
Am E5:1.5 D5:0.5 C5:1 B4:1
F  C5:2 A4:2
C  G4:1 C5:1 E5:1 G5:1
G  D5:3 r:1
Am C5:2 B4:1 A4:1
F  A4:3 r:1
C  G4:1 A4:1 C5:1 E5:1
G  D5:4
Am E5:2 C5:2
F  A4:4
C  G4:2 E4:2
G  D4:2 r:2
SCORE

beat=0.625  # 96 beats a minute
bar=2.5
fmt=(-r 44100 -c 1 -b 16)

# Semitones from A4 (440 Hz) of a note such as C#4, as sox's %N frequency.
semis() {
  local name=${1%?} octave=${1: -1} base
  case ${name:0:1} in C) base=0 ;; D) base=2 ;; E) base=4 ;; F) base=5 ;; G) base=7 ;; A) base=9 ;; B) base=11 ;; esac
  [ "${name:1:1}" = "#" ] && base=$((base + 1))
  echo $(((octave - 4) * 12 + base - 9))
}
# The chord's pad tones and its arpeggio of eight eighths.
chord_notes() {
  case $1 in
    Am) pad="A3 C4 E4" arp="A2 E3 A3 C4 E4 C4 A3 E3" ;;
    F) pad="F3 A3 C4" arp="F2 C3 F3 A3 C4 A3 F3 C3" ;;
    C) pad="G3 C4 E4" arp="C3 G3 C4 E4 G4 E4 C4 G3" ;;
    G) pad="G3 B3 D4" arp="G2 D3 G3 B3 D4 B3 G3 D3" ;;
  esac
}

n=0
while read -r chord melody; do
  n=$((n + 1))
  b=$work/bar$(printf %02d $n)
  chord_notes "$chord"
  parts=()
  for note in $pad; do
    sox -n "${fmt[@]}" "$b-pad-$note.wav" synth $bar sine %"$(semis "$note")" fade q 0.4 $bar 0.4 vol 0.07
    parts+=("$b-pad-$note.wav")
  done
  arps=()
  i=0
  for note in $arp; do
    i=$((i + 1))
    sox -n "${fmt[@]}" "$b-arp$i.wav" synth 0.3125 pluck %"$(semis "$note")" fade q 0.005 0.3125 0.03 vol 0.22
    arps+=("$b-arp$i.wav")
  done
  sox "${arps[@]}" "$b-arp.wav"
  parts+=("$b-arp.wav")
  mel=()
  i=0
  for step in $melody; do
    i=$((i + 1))
    note=${step%%:*} len=$(echo "${step##*:} * $beat" | bc -l)
    if [ "$note" = r ]; then
      sox -n "${fmt[@]}" "$b-mel$i.wav" trim 0 "$len"
    else
      sox -n "${fmt[@]}" "$b-mel$i.wav" synth "$len" triangle %"$(semis "$note")" fade q 0.03 "$len" 0.12 vol 0.2
    fi
    mel+=("$b-mel$i.wav")
  done
  sox "${mel[@]}" "$b-mel.wav"
  parts+=("$b-mel.wav")
  sox -m "${parts[@]}" "$b.wav" trim 0 $bar
done <"$work/score.txt"

sox "$work"/bar??.wav "$work/piece.wav" gain -n -3
lame --quiet -m m -b 96 --cbr "$work/piece.wav" "$out"
echo "make-music: $out ($(stat -c %s "$out") bytes, $(soxi -D "$work/piece.wav") s)"
