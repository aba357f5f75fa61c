#!/usr/bin/env bash
# Find through a 1 GiB file beside grep and less, in the same run: a word that occurs only
# at the file's end, the file in the page cache.
#   grep -c WORD FILE                     best of 5
#   viewer_find_bench                     the viewer on the simulated PC: Enter to the page
#                                         redrawn at the match, from the first page and after
#                                         End and Home; N back to the first line from the end
#   ztdocs in tmux                        Enter on the Find line to the pane showing the match
#                                         (best of 3)
#   less -n in tmux                       the same keys (one run; skipped with --no-less)
#   peak memory                           a search through a 1 KB file and through the 1 GiB one
# Usage: bench/viewer/run_find_bench.sh [BUILD_DIR] [--no-less]
#   BUILD_DIR  a Release build configured with -DZT_BENCH=ON (default: build-bench)
set -euo pipefail

repo=$(cd "$(dirname "$0")/../.." && pwd)
build=${1:-$repo/build-bench}
with_less=1
[ "${2:-}" = --no-less ] && with_less=0
bench=$build/bench/viewer/viewer_find_bench
memory=$build/bench/viewer/viewer_peak_memory
program=$build/ztdocs
manual=$repo/samples/manual/zt-manual.txt
word=zebraquokka
for need in "$bench" "$memory" "$program" "$manual"; do
  [ -e "$need" ] || { echo "run_find_bench: $need is missing (cmake -DZT_BENCH=ON, then build)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/ztdocs-find-bench.XXXXXX)
socket=ztfind$$
cleanup() {
  tmux -L "$socket" kill-server 2> /dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s%N; }
seconds() { awk -v ns="$1" 'BEGIN { printf "%.3f", ns / 1e9 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }

# The manual's text over and over up to 1 GiB, a first line of its own, the word at the end.
file=$work/big.txt
{
  echo "first line of the file"
  size=$((1 << 30)); copies=$((size / $(stat -c %s "$manual") + 1))
  for _ in $(seq "$copies"); do cat "$manual"; done | head -c $((size - 64)) || true
  printf '\nthe end: %s\n' "$word"
} > "$file"
[ "$(grep -c "$word" "$file")" = 1 ] || { echo "the word must occur once" >&2; exit 1; }
cat "$file" > /dev/null
bytes=$(stat -c %s "$file")
echo "== Find through $bytes bytes, $(nproc) CPUs, $(grep --version | head -1)"

grep_ns=""
for _ in 1 2 3 4 5; do
  start=$(now); grep -c "$word" "$file" > /dev/null; end=$(now)
  t=$((end - start)); if [ -z "$grep_ns" ] || [ "$t" -lt "$grep_ns" ]; then grep_ns=$t; fi
done
echo "grep -c $word: $(seconds "$grep_ns") s"

"$bench" "$file" "$word" --benchmark_min_time=1 --benchmark_format=csv 2> /dev/null |
  awk -F, -v grep_ns="$grep_ns" '/^"Find/ {
      gsub(/"/, "", $1); ms = $3; sub(/\/real_time/, "", $1)
      printf "viewer %-40s %8.1f ms  %.2f of grep'"'"'s time\n", $1, ms, ms * 1e6 / grep_ns }'

# The real program and less in a private tmux server, 80x25.
conf=$work/tmux.conf
printf 'set -g escape-time 0\nset -g default-terminal tmux-256color\nset -g status off\n' > "$conf"
mkdir "$work/docs"
ln -s "$file" "$work/docs/README.DOC"
pane() { tmux -L "$socket" "$@"; }
row() {  # row $1 of the pane, counted from 1; 0: all of them
  if [ "$1" = 0 ]; then pane capture-pane -p -t find; else pane capture-pane -p -t find | sed -n "$1p"; fi
}
wait_for() {  # until row $1 holds $2, at most $3 seconds
  local limit=$(( $(now) + $3 * 1000000000 ))
  until row "$1" | grep -q -- "$2"; do
    [ "$(now)" -lt "$limit" ] || return 1
  done
}
# Nanoseconds from Enter on the typed search to row 1 showing the word.
time_enter() {
  local start
  start=$(now)
  pane send-keys -t find Enter
  wait_for 1 "$word" "$1" || { echo "timed out" >&2; return 1; }
  echo $(( $(now) - start ))
}

ours_ns=""
for _ in 1 2 3; do
  pane -f "$conf" new-session -d -s find -x 80 -y 25 -c "$work/docs" \
    "env LANG=C.UTF-8 LC_ALL=C.UTF-8 TERM=tmux-256color '$program'"
  wait_for 0 "Enter an option" 10
  pane send-keys -t find 2; wait_for 0 'to view' 10
  pane send-keys -t find v; wait_for 25 'ESC key to Exit' 10
  pane send-keys -t find -l "/$word"; wait_for 25 "Find: $word" 10
  t=$(time_enter 60)
  if [ -z "$ours_ns" ] || [ "$t" -lt "$ours_ns" ]; then ours_ns=$t; fi
  pane kill-server
  sleep 0.5  # the server must be gone before the next one starts on the same socket
done
echo "ztdocs in tmux, Enter to the match on screen: $(seconds "$ours_ns") s," \
     "$(ratio "$ours_ns" "$grep_ns") of grep's time (target <= 1.00)"

if [ "$with_less" = 1 ]; then
  pane -f "$conf" new-session -d -s find -x 80 -y 25 \
    "env LESS= LESSHISTFILE=- TERM=tmux-256color less -n '$file'"
  wait_for 1 "first line of the file" 10
  pane send-keys -t find -l "/$word"
  if less_ns=$(time_enter 300); then
    echo "less -n in tmux, the same keys: $(seconds "$less_ns") s, $(ratio "$less_ns" "$grep_ns") of grep's time;" \
         "ztdocs $(ratio "$ours_ns" "$less_ns") of less's"
  fi
  pane kill-server
fi

head -c 1024 "$file" > "$work/small.txt"
small_kib=$("$memory" "$work/small.txt")
big_kib=$("$memory" "$file")
echo "peak RSS, moving about and searching: 1 KB file $small_kib KiB, 1 GiB file $big_kib KiB" \
     "($(ratio "$big_kib" "$small_kib") of the small one's)"
