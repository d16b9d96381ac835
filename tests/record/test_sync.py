"""Sound and picture in step: kantrel-sync-marks flashes the camera white
and beeps the microphone at the same moments, from one clock, once a
second. In the recording each flash's first white frame and its beep's
first sound must lie within 40 ms of each other, at the start and at the
end of a recording of more than two minutes.

A picture is sampled twice on its way into the file: the compositor takes
the newest camera picture every VIEWER_FPS ms and the recorder the newest
composed picture every RECORD_FPS ms. The recorder places the sound as late
as the pictures arrive on average; each picture can still come up to about
half of the two intervals earlier or later than that. Here the compositor
composes every 10 ms and the recorder records every 33 ms.

Beside three busy processes (on a machine of two cores) every thread is
handed its buffers late; sound and picture stay in step then only when
both are placed by their sources' own times."""
import math
import os
import signal
import subprocess
import time
import unittest

import support

SYNC_MARKS = os.path.join(support.BUILD_DIR, "kantrel-sync-marks")
RECORD_S = 130
BUSY_RECORD_S = 50
BUSY_PROCESSES = 3
# The flashes looked at: the first ten after the start has settled, and the
# last ten.
SETTLED_S = 1.5
FLASHES = 10
TOLERANCE_S = 0.040
MEAN_TOLERANCE_S = 0.010  # the flashes' mean: what is left once the intervals' sampling averages out
RATE = 48000
LOUD = 2000  # root mean square of a 5 ms stretch with the beep in it (silence: 0)


def onsets_of_flashes(path):
    """The flashes' first white frames, and the time of the file's last frame."""
    frames = support.frame_brightness(path)
    onsets = [t for i, (t, mean) in enumerate(frames) if mean > 128 and (i == 0 or frames[i - 1][1] <= 128)]
    return onsets, frames[-1][0] if frames else 0.0


def onsets_of_beeps(path):
    samples = support.decoded_sound(path)
    step = RATE // 200  # 5 ms
    onsets, loud_before = [], False
    for start in range(0, len(samples) - step, step):
        block = samples[start:start + step]
        loud = math.sqrt(sum(x * x for x in block) / step) > LOUD
        if loud and not loud_before:
            # The first sample of the beep within the stretch.
            first = next(i for i, x in enumerate(block) if abs(x) > LOUD)
            onsets.append((start + first) / RATE)
        loud_before = loud
    return onsets


def setup(video_fifo, audio_fifo, viewer_fps, record_fps):
    """The settings and environment of a recording whose camera and
    microphone are the marks' FIFOs: a plain picture (no meters, no gear, no
    lap timer over it), Opus at 48 kHz."""
    quiet = {"METER_%s_USE" % m: "0" for m in
             ("RPM", "THROTTLE", "VEHICLE", "BOOST", "COOLANT", "INTAKEAIR", "BATTERY", "MAF", "AFR", "FUEL")}
    settings = dict(quiet, MISSION_USE="0", LAPTIME_USE="0", CAMERA_USE="1", CAMERA_0_SIZE_X="320",
                    CAMERA_0_SIZE_Y="240", VIEWER_FPS=viewer_fps, RECORD_USE="1", RECORD_FPS=record_fps,
                    MIC_USE="1", MIC_CODEC="", MIC_SAMPLING="48000", MIC_BITRATE="0", MIC_CHANNEL="1")
    env = support.headless_env()
    env["KANTREL_CAMERA_0"] = ("filesrc location=%s blocksize=230400 ! rawvideoparse use-sink-caps=false "
                               "width=320 height=240 format=bgr framerate=30/1 ! videoconvert ! appsink"
                               % video_fifo)
    env["KANTREL_MIC"] = ("filesrc location=%s blocksize=960 ! rawaudioparse use-sink-caps=false format=pcm "
                          "pcm-format=s16le sample-rate=48000 num-channels=1 ! audioconvert ! audioresample "
                          "! appsink" % audio_fifo)
    return settings, env


def record_marks(seconds, busy):
    """Records the marks for `seconds` beside `busy` busy processes; the
    times of the flashes and the beeps in the file, and the file's length in
    seconds (a loaded machine starts later, so it records less of the time)."""
    tmp = support.TempDir()
    video_fifo, audio_fifo = tmp.file("camera.fifo"), tmp.file("microphone.fifo")
    os.mkfifo(video_fifo)
    os.mkfifo(audio_fifo)
    settings, env = setup(video_fifo, audio_fifo, viewer_fps="10", record_fps="33")
    hogs = [subprocess.Popen(["sh", "-c", "while :; do :; done"]) for _ in range(busy)]
    marks = subprocess.Popen([SYNC_MARKS, video_fifo, audio_fifo, str(seconds + 30)])
    path = os.path.join(tmp.path, "sync.mkv")
    program = support.Program([support.KANTREL, tmp.config(settings), path], env)
    try:
        time.sleep(seconds)
        program.signal(signal.SIGINT)
        status = program.wait(timeout=30)
    finally:
        program.kill()
        for process in hogs + [marks]:
            process.kill()
            process.wait()
    if status != 0:
        tmp.cleanup()
        raise AssertionError("status %d: %s" % (status, program.stderr()[-2000:]))
    (flashes, length_s), beeps = onsets_of_flashes(path), onsets_of_beeps(path)
    tmp.cleanup()
    return flashes, beeps, length_s


def picture_minus_sound(flashes, beeps):
    """(flash time, picture minus sound in ms) at each flash."""
    return [(round(flash, 3), round((flash - min(beeps, key=lambda b: abs(b - flash))) * 1000)) for flash in flashes]


class SoundAndPictureInStep(unittest.TestCase):
    def assert_a_flash_each_second(self, flashes, length_s):
        # Every whole second of the file shows a flash (the first may be cut).
        self.assertGreaterEqual(len(flashes), int(length_s) - 1, "%d flashes in %.1f s" % (len(flashes), length_s))
        self.assertGreater(length_s, 10, "the recording is too short to tell")

    def assert_in_step(self, offsets):
        late = [(flash, offset) for flash, offset in offsets if abs(offset) > TOLERANCE_S * 1000]
        self.assertEqual(late, [], "picture minus sound, ms, at each flash: %s" % offsets)

    def test_flashes_and_beeps_at_the_start_and_the_end(self):
        flashes, beeps, length_s = record_marks(RECORD_S, busy=0)
        self.assert_a_flash_each_second(flashes, length_s)
        looked_at = [f for f in flashes if f > SETTLED_S][:FLASHES] + flashes[-FLASHES:]
        self.assert_in_step(picture_minus_sound(looked_at, beeps))

    def test_beside_busy_processes(self):
        flashes, beeps, length_s = record_marks(BUSY_RECORD_S, busy=BUSY_PROCESSES)
        self.assert_a_flash_each_second(flashes, length_s)
        offsets = picture_minus_sound([f for f in flashes if f > SETTLED_S], beeps)
        self.assert_in_step(offsets)
        mean = sum(offset for _, offset in offsets) / len(offsets)
        self.assertLess(abs(mean), MEAN_TOLERANCE_S * 1000, "picture minus sound, ms, at each flash: %s" % offsets)


if __name__ == "__main__":
    unittest.main()
