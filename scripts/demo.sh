#!/usr/bin/env bash
# The demo: the simulated ECU on a pseudo-terminal, a moving test picture as
# the camera, a tone as the microphone, a GPS receiver driving laps of a
# short synthetic course (kantrel-nmea-track played by gpsfake into a gpsd of
# its own), and kantrel with config/demo.cfg recording demo.mkv (picture and
# sound) and logging demo.csv: the laps are timed by themselves, with the
# best lap and the delta to it. With a display the window opens and Q ends it; without one it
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
gps_pid=""
kantrel_pid=""
cleanup() {
  [ -n "$kantrel_pid" ] && kill -INT "$kantrel_pid" 2>/dev/null && wait "$kantrel_pid" 2>/dev/null
  [ -n "$sim_pid" ] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
  # gpsfake ends its gpsd when interrupted.
  [ -n "$gps_pid" ] && kill -INT "$gps_pid" 2>/dev/null && wait "$gps_pid" 2>/dev/null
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

# The GPS: 25 laps of the short course at 5 fixes a second, played by
# gpsfake at about the pace they were driven, into a gpsd on a port of the
# demo's own (its control socket in the demo's folder). gpsfake starts when
# kantrel connects. The course's start/finish line is in config/demo.cfg.
if command -v gpsfake >/dev/null; then
  "$build_dir/kantrel-nmea-track" --rate 5 --laps 25 --course 100,25,40 --noise 0.3 "$work/drive.nmea" 2>/dev/null
  gps_port=${KANTREL_DEMO_GPS_PORT:-29470}
  TMPDIR="$work" gpsfake -1 -q -P "$gps_port" -c 0.095 "$work/drive.nmea" >/dev/null 2>"$work/gpsfake.err" &
  gps_pid=$!
  export KANTREL_GPSD="127.0.0.1:$gps_port"
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$gps_port") 2>/dev/null && break
    sleep 0.05
  done
else
  echo "gpsfake is missing (Debian package gpsd-clients): the demo runs without GPS laps" >&2
fi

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
