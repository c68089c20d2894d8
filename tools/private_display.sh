# Sourced by the tools that need a screen of their own.
#
# start_private_session NAME makes a work folder ($work) and a section name of the tool's own
# ($section, "/kova_NAME_PID"); at exit the processes listed in session_pids and the screen are
# ended and the section and the folder removed.
#
# start_private_display WORKDIR starts an Xvfb on a free display (the server picks the number
# itself), exports DISPLAY and sets xvfb_pid; the session's exit ends it.
start_private_session() {
  work=$(mktemp -d)
  section="/kova_$1_$$"
  xvfb_pid=""
  session_pids=()
  trap end_private_session EXIT
}

end_private_session() {
  local pid
  for pid in "${session_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
  rm -f "/dev/shm$section"
  rm -rf "$work"
}

start_private_display() {
  local work=$1
  Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp -noreset 3>"$work/display" >"$work/xvfb.log" 2>&1 &
  xvfb_pid=$!
  for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
  [ -s "$work/display" ] || { echo "Xvfb did not start: $(cat "$work/xvfb.log")" >&2; return 1; }
  export DISPLAY=":$(head -1 "$work/display")"
  for _ in $(seq 100); do xwininfo -root >/dev/null 2>&1 && break; sleep 0.1; done
}
