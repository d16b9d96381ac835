#!/usr/bin/env bash
# The demo: the simulated ECU on a pseudo-terminal, a moving test picture as
# the camera, a tone as the microphone, and kantrel with config/demo.cfg
# recording demo.mkv (picture and sound) and logging demo.csv. With a display the window opens and Q ends it; without one it
# runs headless for KANTREL_DEMO_SECONDS (30) and then stops through the
# normal shutdown (SIGINT).
#   KANTREL_BUILD_DIR  where the programs are (build)
#   KANTREL_DEMO_DIR   where demo.mkv and demo.csv go (the current folder)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build_dir=${KANTREL_BUILD_DIR:-$root/build}
out_dir=${KANTREL_DEMO_DIR:-$PWD}
seconds=${KANTREL_DEMO_SECONDS:-30}
video="$out_dir/demo.mkv"
log="$out_dir/demo.csv"

work=$(mktemp -d)
sim_pid=""
kantrel_pid=""
cleanup() {
  [ -n "$kantrel_pid" ] && kill -INT "$kantrel_pid" 2>/dev/null && wait "$kantrel_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 130' INT TERM

"$build_dir/kantrel-ecu-sim" --link "$work/ecu" &
sim_pid=$!
for _ in $(seq 100); do
  [ -e "$work/ecu" ] && break
  sleep 0.05
done
[ -e "$work/ecu" ] || { echo "the ECU simulator did not start" >&2; exit 1; }

export KANTREL_SERIAL_DEVICE="$work/ecu"
export KANTREL_CAMERA_0="videotestsrc pattern=ball is-live=true background-color=0xff283848 ! video/x-raw,width=640,height=480,framerate=30/1 ! videoconvert ! appsink"
# A quiet engine-like hum as the microphone.
export KANTREL_MIC="audiotestsrc is-live=true wave=sine freq=110 volume=0.3 ! audioconvert ! audioresample ! appsink"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  echo "Kantrel demo: type S to start the lap timer, L for a lap, V for the viewer, Q to quit." >&2
  # In the foreground, so keys typed in the terminal and Ctrl-C reach it.
  set +e
  "$build_dir/kantrel" "$root/config/demo.cfg" "$video" >"$log"
  status=$?
  set -e
else
  echo "Kantrel demo: no display, running headless for ${seconds} s." >&2
  "$build_dir/kantrel" "$root/config/demo.cfg" "$video" >"$log" </dev/null &
  kantrel_pid=$!
  for _ in $(seq "$seconds"); do
    kill -0 "$kantrel_pid" 2>/dev/null || break
    sleep 1
  done
  kill -INT "$kantrel_pid" 2>/dev/null || true
  set +e
  wait "$kantrel_pid"
  status=$?
  set -e
fi
kantrel_pid=""
echo "Video: $video" >&2
echo "Log:   $log ($(($(wc -l <"$log") - 1)) samples)" >&2
exit "$status"
