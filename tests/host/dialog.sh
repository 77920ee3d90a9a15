#!/bin/bash
# zuleno --dialog in a terminal session: an error is reported, then asked about in the
# dialog's prompt; Enter answers it and the session goes on.
# Usage: dialog.sh ZULENO
set -u
zuleno=$1
command -v tmux >/dev/null || { echo "tmux is not installed: skipped"; exit 0; }
sock="zudialog-$$"
t() { tmux -L "$sock" -f /dev/null "$@"; }
trap 't kill-server 2>/dev/null' EXIT
t new-session -d -s s -x 100 -y 30 "ZU_HEADLESS=1 '$zuleno' --dialog --plain"
wait_for() {  # text, count
  for _ in $(seq 300); do
    [ "$(t capture-pane -p -t s | grep -c -- "$1")" -ge "$2" ] && return 0
    sleep 0.1
  done
  echo "never saw '$1' $2 times:"; t capture-pane -p -t s; exit 1
}
wait_for 'zuleno>' 1
t send-keys -t s 'ASort(5)' Enter
wait_for 'Ok (Enter)' 1
# The report on standard error and again in the dialog.
wait_for 'error BASE/33: data type error; function ASORT' 2
t send-keys -t s Enter
# The next line only at the session's next prompt: typed ahead, its echo would stand on the
# dialog's line and its result beside the prompt.
wait_for 'zuleno>' 2
t send-keys -t s '? 40+2' Enter
wait_for '^ *42$' 1
exit 0
