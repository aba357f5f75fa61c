#!/bin/bash
# Decoding speed of `ztpack -d` against `zstd -dc` on a few hundred MB of text made from the
# manual, packing speed, and how much tighter the optimal parse packs the manual than the
# greedy one.
#
# usage: bench/unpack/run_bench.sh [BUILD_DIR] [SIZE_MB]
#   BUILD_DIR  a Release build holding ztpack (default: build)
#   SIZE_MB    size of the generated text (default: 300)
#
# Two texts are made under a fresh folder in /tmp, removed at the end:
#   varied    the manual's lines shuffled, half the words swapped for others of the same
#             length, so that zstd gains about nothing from the repetition (its ratio on it
#             is about that on the manual alone); the figure the targets are read on
#   shuffled  the manual's lines shuffled only: every line recurs within zstd's window,
#             which zstd turns into long matches and LZSS with its 4 KB ring cannot
# Each decoding is timed five times, ztpack and zstd taking turns; the best time counts.
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build}
size_mb=${2:-300}
ztpack=$build/ztpack
manual=$repo/samples/manual/zt-manual.txt
runs=5

for need in "$ztpack" "$manual"; do
  [ -e "$need" ] || { echo "run_bench: $need is missing" >&2; exit 1; }
done
command -v zstd > /dev/null || { echo "run_bench: zstd is not installed" >&2; exit 1; }

work=$(mktemp -d /tmp/ztpack-bench.XXXXXX)
trap 'rm -rf "$work"' EXIT

now() { date +%s%N; }
# Nanoseconds that one run of a command line takes.
time_once() {
  local start end
  start=$(now); eval "$1"; end=$(now)
  echo $((end - start))
}
smaller() { if [ -z "$1" ] || [ "$2" -lt "$1" ]; then echo "$2"; else echo "$1"; fi; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
rate() { awk -v bytes="$1" -v ns="$2" 'BEGIN { printf "%.0f", bytes / 1e6 / (ns / 1e9) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
verdict() { if awk -v v="$1" -v limit="$2" -v sense="$3" 'BEGIN { exit !(sense == "max" ? v <= limit : v >= limit) }'; then echo ok; else echo MISSED; fi; }

echo "== ztpack benchmark: $ztpack, $(nproc) CPUs, $(zstd --version | head -1)"
echo

# Packing the manual: optimal against greedy.
"$ztpack" "$manual" "$work/manual.cmp"
"$ztpack" --greedy "$manual" "$work/manual.greedy"
"$ztpack" -d "$work/manual.cmp" - | cmp -s - "$manual" || { echo "manual did not decode back" >&2; exit 1; }
manual_bytes=$(stat -c %s "$manual")
optimal_bytes=$(stat -c %s "$work/manual.cmp")
greedy_bytes=$(stat -c %s "$work/manual.greedy")
saving=$(awk -v o="$optimal_bytes" -v g="$greedy_bytes" 'BEGIN { printf "%.2f", 100 * (g - o) / g }')
echo "Manual ($manual_bytes bytes): optimal $optimal_bytes bytes, greedy $greedy_bytes bytes:" \
     "$saving% fewer bytes than greedy (target >= 2.5%: $(verdict "$saving" 2.5 min))"
echo

for kind in varied shuffled; do
  text=$work/$kind.txt
  vary=$([ "$kind" = varied ] && echo 0.5 || echo 0)
  awk -v seed=1 -v size=$((size_mb * 1000000)) -v vary="$vary" -f "$repo/bench/unpack/vary_manual.awk" \
      "$manual" > "$text"
  text_bytes=$(stat -c %s "$text")

  if [ "$kind" = varied ]; then
    head -c 3000000 "$text" > "$work/3mb.txt"
    pack3=""
    for _ in $(seq "$runs"); do
      pack3=$(smaller "$pack3" "$(time_once "'$ztpack' '$work/3mb.txt' '$work/3mb.cmp'")")
    done
    echo "Packing 3 MB of it: $(seconds "$pack3") s (target well under 1 s)"
  fi
  start=$(now); "$ztpack" "$text" "$text.cmp"; end=$(now)
  pack_ns=$((end - start))
  zstd -q -f "$text" -o "$text.zst"
  "$ztpack" -d "$text.cmp" - | cmp -s - "$text" || { echo "$kind text did not decode back" >&2; exit 1; }

  echo "== $kind text: $text_bytes bytes; ztpack $(stat -c %s "$text.cmp") bytes" \
       "(packed at $(rate "$text_bytes" "$pack_ns") MB/s), zstd -3 $(stat -c %s "$text.zst") bytes"
  for sink in /dev/null file; do
    if [ "$sink" = /dev/null ]; then
      ours="'$ztpack' -d '$text.cmp' - > /dev/null"
      theirs="zstd -dc '$text.zst' > /dev/null"
    else
      ours="'$ztpack' -d '$text.cmp' '$work/out.txt'"
      theirs="zstd -dc '$text.zst' > '$work/out.txt'"
    fi
    ours_ns="" theirs_ns=""
    for _ in $(seq "$runs"); do
      ours_ns=$(smaller "$ours_ns" "$(time_once "$ours")")
      theirs_ns=$(smaller "$theirs_ns" "$(time_once "$theirs")")
    done
    r=$(ratio "$ours_ns" "$theirs_ns")
    line="  to $sink: ztpack -d $(seconds "$ours_ns") s ($(rate "$text_bytes" "$ours_ns") MB/s),"
    line+=" zstd -dc $(seconds "$theirs_ns") s ($(rate "$text_bytes" "$theirs_ns") MB/s): $r of zstd's time"
    if [ "$kind" = varied ] && [ "$sink" = /dev/null ]; then
      line+=" (target <= 0.6: $(verdict "$r" 0.6 max))"
    fi
    echo "$line"
  done
  rm -f "$text" "$text.cmp" "$text.zst" "$work/out.txt"
  echo
done
