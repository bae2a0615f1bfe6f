#!/usr/bin/env bash
# Times the real executable's start-up from its log: process start to the main menu ("Entered menu state Main"),
# and with --start-game the new game from leaving the menu to play ("Entered game mode Global").
# Usage: measure_startup.sh EXECUTABLE [RUNS]. Needs an X display in DISPLAY (for example Xvfb); the game's
# settings and saves go to a fresh temporary home per run, so no earlier run's files take part.
set -euo pipefail
exe="$(realpath "${1:?usage: measure_startup.sh EXECUTABLE [RUNS]}")"
runs="${2:-3}"
: "${DISPLAY:?no X display: set DISPLAY}"

# Seconds since the epoch of an ISO-8601 UTC log stamp (2026-12-28T02:54:42.455399Z).
stamp_seconds() { date -u -d "$(sed 's/T/ /; s/Z$//' <<<"$1")" +%s.%N; }

# Seconds between the process start and the first log line holding $2 in log $1.
since_start() {
  local line
  line="$(grep -m1 -F "$2" "$1" | cut -d' ' -f1)" || return 1
  echo "$(stamp_seconds "$line") - $3" | bc
}

for run in $(seq 1 "$runs"); do
  home="$(mktemp -d)"
  log="$home/out.log"
  start="$(date -u +%s.%N)"
  HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    timeout 90 "$exe" --start-game >"$log" 2>&1 &
  pid=$!
  for _ in $(seq 1 900); do
    grep -q -F "Entered game mode Global" "$log" && break
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
  done
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
  if ! grep -q -F "Entered game mode Global" "$log"; then
    echo "run $run: the game did not reach play within 90 s; log kept in $log" >&2
    exit 1
  fi
  window="$(since_start "$log" "Window opened" "$start")"
  menu="$(since_start "$log" "Entered menu state Main" "$start")"
  game="$(since_start "$log" "Entered game state Game" "$start")"
  stage_two="$(since_start "$log" "Entered game mode StageTwoLoading" "$start")"
  play="$(since_start "$log" "Entered game mode Global" "$start")"
  printf 'run %d: window %.2f s, main menu %.2f s, new game to stage two %.2f s, new game to play %.2f s\n' \
    "$run" "$window" "$menu" "$(echo "$stage_two - $game" | bc)" "$(echo "$play - $game" | bc)"
  rm -rf "$home"
done
