#!/usr/bin/env bash
# The real program in a real terminal (a private tmux server at 80x25), beside less:
#   - peak resident memory (VmHWM) at the menu, and viewing a 1 GiB file (End, three PgUp,
#     Home), beside less on the same file (G, three PgUp, g);
#   - start-up time: the program started, its menu drawn and "6" taken from a file, against
#     less -F drawing a small file and quitting, averaged over many runs in the same terminal.
# Every program named is measured in the same run, so that a build from before a change can
# stand beside the one after it.
# Usage: bench/linux_host/startup_memory.sh [ZTDOCS...]   (default: build/ztdocs)
set -euo pipefail

programs=("$@")
if (( ${#programs[@]} == 0 )); then programs=(build/ztdocs); fi
for program in "${programs[@]}"; do
    if [[ ! -x $program ]]; then echo "no program $program" >&2; exit 2; fi
done
command -v tmux > /dev/null || { echo "tmux is needed" >&2; exit 2; }
command -v less > /dev/null || { echo "less is needed" >&2; exit 2; }
runs=${ZT_BENCH_RUNS:-100}

scratch=$(mktemp -d /tmp/ztdocs-startup-memory-XXXXXX)
# Each pane gets a server of its own (its name in $scratch/server): a new session asked of a
# server that is still going away after kill-server would go with it.
server_name() { cat "$scratch/server" 2> /dev/null || true; }
cleanup() {
    local name
    name=$(server_name)
    if [[ -n $name ]]; then tmux -L "$name" kill-server 2> /dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT

line='The reminder program keeps your dates, and this line is here to fill a large file.'
yes "$line" | head -c 1073741824 > "$scratch/big.txt" || true
yes "$line" | head -n 8 > "$scratch/small.txt" || true
mkdir "$scratch/menu" "$scratch/view"
ln -s "$scratch/big.txt" "$scratch/view/README.DOC"
printf '6' > "$scratch/six"
printf 'set -g escape-time 0\nset -g default-terminal tmux-256color\n' > "$scratch/tmux.conf"

tmux_() { tmux -L "$(server_name)" -f "$scratch/tmux.conf" "$@"; }

# Starts a command in a fresh pane (the command is the pane's process).
start() {
    local name
    name=$(server_name)
    if [[ -n $name ]]; then tmux -L "$name" kill-server 2> /dev/null || true; fi
    echo "ztbench$$-$BASHPID-$RANDOM" > "$scratch/server"
    tmux_ new-session -d -x 80 -y 25 -c "$1" -e LC_ALL=C.UTF-8 -e TERM=tmux-256color \
        -e ZT_PRINTER=cups "exec $2"
}
pane_pid() { tmux_ display-message -p '#{pane_pid}'; }
screen() { tmux_ capture-pane -p; }
# Waits (up to 60 s) until the pane shows the text.
wait_for() {
    for _ in $(seq 1 1200); do
        if screen | grep -qF -- "$1"; then return 0; fi
        sleep 0.05
    done
    echo "the pane never showed: $1" >&2
    screen >&2
    exit 1
}
# Waits until the pane has not changed for half a second.
settle() {
    local before now
    before=$(screen)
    for _ in $(seq 1 600); do
        sleep 0.5
        now=$(screen)
        [[ $now == "$before" ]] && return 0
        before=$now
    done
}
peak_kib() { awk '/^VmHWM:/ { print $2 }' "/proc/$1/status"; }
keys() { for key in "$@"; do tmux_ send-keys "$key"; settle; done; }

menu_prompt='Enter an option (1-6):'

menu_kib() {
    start "$scratch/menu" "$1"
    wait_for "$menu_prompt"
    settle
    peak_kib "$(pane_pid)"
}

view_kib() {
    start "$scratch/view" "$1"
    wait_for "$menu_prompt"
    local pid
    pid=$(pane_pid)
    tmux_ send-keys 2
    wait_for '"V" to view'
    tmux_ send-keys V
    wait_for "The reminder program keeps your dates"
    keys End PPage PPage PPage Home
    peak_kib "$pid"
}

less_kib() {
    start "$scratch" "less $scratch/big.txt"
    wait_for "The reminder program keeps your dates"
    local pid
    pid=$(pane_pid)
    keys G PPage PPage PPage g
    peak_kib "$pid"
}

# Microseconds per run of a command line, run many times in a terminal pane.
startup_us() {
    local script=$scratch/loop.sh result=$scratch/loop.result
    rm -f "$result"
    cat > "$script" <<EOF
start=\$(date +%s%N)
for i in \$(seq 1 $runs); do $1; done
end=\$(date +%s%N)
echo \$(( (end - start) / $runs / 1000 )) > $result.new && mv $result.new $result
EOF
    start "$scratch/menu" "sh $script"
    for _ in $(seq 1 2400); do
        [[ -s $result ]] && { cat "$result"; return 0; }
        sleep 0.05
    done
    echo "the start-up runs did not finish" >&2
    exit 1
}

less_view=$(less_kib)
less_start=$(startup_us "less -F $scratch/small.txt")
printf '%-40s %12s %14s %16s\n' "program" "menu (KiB)" "1 GiB (KiB)" "start-up (us)"
printf '%-40s %12s %14s %16s\n' "less" "-" "$less_view" "$less_start"
for program in "${programs[@]}"; do
    absolute=$(cd "$(dirname "$program")" && pwd)/$(basename "$program")
    menu=$(menu_kib "$absolute")
    view=$(view_kib "$absolute")
    startup=$(startup_us "$absolute < $scratch/six")
    printf '%-40s %12s %14s %16s\n' "$program" "$menu" "$view" "$startup"
    awk -v m="$view" -v l="$less_view" -v s="$startup" -v ls="$less_start" 'BEGIN {
        printf "%-40s %12s %13.2fx %15.2fx\n", "  against less", "", m / l, s / ls }'
done
