#!/usr/bin/env bash
# Peak resident memory of viewing a 1 GiB file against a 1 KB one, through the simulated PC
# (viewer_peak_memory: End, pages and lines both ways, then an End that pages through the
# whole file). The viewer holds at most 32 KB of a file, so the two must be within 10%.
# Usage: bench/viewer/peak_memory.sh [BUILD_DIR]   (a build configured with -DZT_BENCH=ON)
set -euo pipefail

build_dir=${1:-build}
driver=$build_dir/bench/viewer/viewer_peak_memory
if [[ ! -x $driver ]]; then
    echo "no $driver: configure with -DZT_BENCH=ON and build viewer_peak_memory" >&2
    exit 2
fi

scratch=$(mktemp -d /tmp/ztdocs-peak-memory-XXXXXX)
trap 'rm -rf "$scratch"' EXIT

line='The reminder program keeps your dates, and this line is here to fill a large file.'
yes "$line" | head -c 1024 > "$scratch/small.txt" || true
yes "$line" | head -c 1073741824 > "$scratch/big.txt" || true

small_kib=$("$driver" "$scratch/small.txt")
big_kib=$("$driver" "$scratch/big.txt")
echo "peak RSS viewing 1 KB:  $small_kib KiB"
echo "peak RSS viewing 1 GiB: $big_kib KiB"
if (( big_kib * 10 > small_kib * 11 )); then
    echo "FAIL: the 1 GiB viewing needs more than 110% of the 1 KB one" >&2
    exit 1
fi
echo "ok: within 10%"
