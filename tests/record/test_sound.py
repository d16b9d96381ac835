"""Sound recorded with the picture: a real PulseAudio server started by the
test, a tone played into its null sink, and the program recording the
sink's monitor. The files are read back with ffprobe and ffmpeg's decoders:
the stream's compressor, rate and channels, the tone's pitch, its length
against the picture's; a source taken away and brought back, one that
never opens, a sound server that starts after the program; sources that
hang, end again and again or run ahead of the clock, each said once; and
the settings refused at start."""
import os
import re
import signal
import subprocess
import time
import unittest

import support

TONE_HZ = 1000
OTHER_HZ = 1500  # a frequency the tone does not have
LOUD = 3000      # the tone's amplitude is 12000; silence is 0
QUIET = 100
RATE = 48000
# A shutdown waits at most a second for the sound source to stop: the whole
# program ends well within this even with a source that hangs.
SHUTDOWN_BOUND_S = 10


def sound_and_picture_seconds(path):
    """How long the sound track and the picture last in the file."""
    frames = support.frame_brightness(path)
    picture = frames[-1][0] - frames[0][0] + (frames[-1][0] - frames[-2][0]) if len(frames) > 1 else 0.0
    return len(support.decoded_sound(path)) / RATE, picture


def level(samples, from_s, to_s, frequency_hz=TONE_HZ):
    return support.tone_level(samples, int(from_s * RATE), int((to_s - from_s) * RATE), frequency_hz)


class WithSoundServer(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.server = support.SoundServer(sink="car")
        cls.tmp = support.TempDir()
        cls.tone = support.tone_file(cls.tmp.file("tone.wav"), TONE_HZ, 60)

    @classmethod
    def tearDownClass(cls):
        cls.server.stop()
        cls.tmp.cleanup()

    def record(self, video_name, keys=None, mic="pulse:car.monitor"):
        settings = {"RECORD_USE": "1", "RECORD_FPS": "40", "MIC_USE": "1", "MIC_CODEC": "", "MIC_SAMPLING": "48000",
                    "MIC_BITRATE": "0", "MIC_CHANNEL": "1"}
        settings.update(keys or {})
        env = self.server.env(support.headless_env())
        env["KANTREL_MIC"] = mic
        path = os.path.join(self.tmp.path, video_name)
        program = support.Program([support.KANTREL, self.tmp.config(settings), path], env)
        self.addCleanup(program.kill)
        # Times below are the file's: they count from its first frame.
        self.first_frame = support.wait_for_first_frame(program, path)
        return path, program

    def file_time(self):
        return time.monotonic() - self.first_frame

    def stop(self, program):
        program.signal(signal.SIGINT)
        self.assertEqual(program.wait(timeout=30), 0, program.stderr()[-2000:])


class ToneFromTheServer(WithSoundServer):
    def test_the_tone_in_the_configured_stream_as_long_as_the_picture(self):
        cases = [
            # file, MIC_CODEC, MIC_SAMPLING, MIC_CHANNEL, compressor, rate, channels
            ("default.mkv", "", "48000", "1", "opus", 48000, 1),
            ("default.mp4", "", "44100", "2", "aac", 44100, 2),
            ("pcm.mkv", "PCM", "16000", "1", "pcm_s16le", 16000, 1),
        ]
        player = self.server.play(self.tone)
        self.addCleanup(player.kill)
        for name, codec, rate, channels, codec_name, rate_hz, channel_count in cases:
            with self.subTest(name):
                path, program = self.record(name, {"MIC_CODEC": codec, "MIC_SAMPLING": rate, "MIC_CHANNEL": channels})
                time.sleep(6)
                self.stop(program)
                streams = [s for s in support.stream_info(path)["streams"] if s["codec_type"] == "audio"]
                self.assertEqual(len(streams), 1, "one sound stream")
                stream = streams[0]
                self.assertEqual((stream["codec_name"], int(stream["sample_rate"]), stream["channels"]),
                                 (codec_name, rate_hz, channel_count))
                errors = subprocess.run(["ffmpeg", "-v", "error", "-i", path, "-map", "0:a", "-f", "null", "-"],
                                        capture_output=True, text=True, timeout=60).stderr
                self.assertEqual(errors, "", "the sound decodes cleanly")
                samples = support.decoded_sound(path)
                self.assertGreater(level(samples, 3, 5), LOUD, "the tone is heard")
                self.assertLess(level(samples, 3, 5, OTHER_HZ), QUIET, "and nothing else")
                sound_s, picture_s = sound_and_picture_seconds(path)
                self.assertAlmostEqual(sound_s, picture_s, delta=0.1)

    def test_a_source_taken_away_and_brought_back(self):
        player = self.server.play(self.tone)
        path, program = self.record("away.mkv")
        time.sleep(4)
        player.kill()
        self.server.remove_sink()
        time.sleep(4)
        self.server.add_sink()
        player = self.server.play(self.tone)
        self.addCleanup(player.kill)
        back_s = self.file_time()  # the tone sounds in the source again
        time.sleep(6)
        self.stop(program)

        samples = support.decoded_sound(path)
        self.assertGreater(level(samples, 2, 3.5), LOUD, "the tone before the source went away")
        self.assertLess(level(samples, 5, 7.5), QUIET, "silence while it was away")
        # The microphone tries the source again once a second.
        self.assertGreater(level(samples, back_s + 2, back_s + 4), LOUD, "the tone once it was back")
        self.assertEqual(len(re.findall(r"^Microphone: .* lost \(", program.stderr(), re.M)), 1, program.stderr())
        sound_s, picture_s = sound_and_picture_seconds(path)
        self.assertAlmostEqual(sound_s, picture_s, delta=0.1)

    def test_a_source_that_never_opens(self):
        path, program = self.record("never.mkv", mic="pulse:nosuchsource")
        time.sleep(5)
        self.stop(program)
        samples = support.decoded_sound(path)
        self.assertGreater(len(samples), 4 * RATE)
        self.assertLess(max(abs(x) for x in samples), 50, "silence all along")
        self.assertEqual(len(re.findall(r"^Microphone: can't open sound server source nosuchsource ",
                                        program.stderr(), re.M)), 1, program.stderr())
        sound_s, picture_s = sound_and_picture_seconds(path)
        self.assertAlmostEqual(sound_s, picture_s, delta=0.1)


class ServerStartedLater(WithSoundServer):
    @classmethod
    def setUpClass(cls):
        cls.server = support.SoundServer(sink="car", start=False)
        cls.tmp = support.TempDir()
        cls.tone = support.tone_file(cls.tmp.file("tone.wav"), TONE_HZ, 60)

    def test_the_servers_default_source_once_it_is_there(self):
        path, program = self.record("later.mkv", mic="")
        time.sleep(2)
        self.server.start()
        self.server.pactl("set-default-source", "car.monitor")
        player = self.server.play(self.tone)
        self.addCleanup(player.kill)
        up_s = self.file_time()
        time.sleep(6)
        self.stop(program)
        samples = support.decoded_sound(path)
        # The source is decided again at each attempt, about once a second.
        self.assertGreater(level(samples, up_s + 2.5, up_s + 4.5), LOUD, program.stderr())


class TroubledSources(unittest.TestCase):
    """Sources given as pipelines, each with a fault a user met: each is said
    once, the recording goes on, and the program ends promptly."""

    def test_each_said_once(self):
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        fifo = tmp.file("nobody-writes.fifo")
        os.mkfifo(fifo)
        convert = " ! audioconvert ! audioresample ! appsink"
        cases = [
            # legend, KANTREL_MIC, seconds, the message said once, whether the sound keeps the clock's pace
            ("a source that blocks its start (a FIFO nobody writes)",
             "filesrc location=%s ! rawaudioparse%s" % (fifo, convert), 5,
             r"^Microphone: pipeline .* has not started within \d+ s; the recording goes on with silence", True),
            ("a source that ends about every second and starts again",
             "audiotestsrc is-live=true num-buffers=40%s" % convert, 9,
             r"^Microphone: pipeline .* lost \(", True),
            ("a source that is not live",
             "audiotestsrc is-live=false%s" % convert, 4,
             r"^Microphone: pipeline .* is not live: it gives sound faster than it is heard", False),
        ]
        settings = {"RECORD_USE": "1", "RECORD_FPS": "40", "MIC_USE": "1", "MIC_CODEC": "", "MIC_SAMPLING": "48000",
                    "MIC_BITRATE": "0", "MIC_CHANNEL": "1"}
        for legend, mic, seconds, said, paced in cases:
            with self.subTest(legend):
                env = dict(support.headless_env(), KANTREL_MIC=mic)
                path = os.path.join(tmp.path, "troubled.mkv")
                program = support.Program([support.KANTREL, tmp.config(settings), path], env)
                self.addCleanup(program.kill)
                support.wait_for_first_frame(program, path)
                time.sleep(seconds)
                program.signal(signal.SIGINT)
                self.assertEqual(program.wait(timeout=SHUTDOWN_BOUND_S), 0, program.stderr()[-2000:])
                self.assertEqual(len(re.findall(said, program.stderr(), re.M)), 1, program.stderr())
                self.assertEqual(len(re.findall(r"^Microphone: ", program.stderr(), re.M)), 1, program.stderr())
                if paced:
                    sound_s, picture_s = sound_and_picture_seconds(path)
                    self.assertAlmostEqual(sound_s, picture_s, delta=0.1)
                os.remove(path)


class SoundRefusals(unittest.TestCase):
    def test_statuses_and_messages(self):
        env = support.headless_env()
        tmp = support.TempDir()
        self.addCleanup(tmp.cleanup)
        good = {"RECORD_USE": "1", "MIC_USE": "1", "MIC_CODEC": "", "MIC_SAMPLING": "48000", "MIC_BITRATE": "0",
                "MIC_CHANNEL": "1"}
        refusal = "Value error of configuration file : "
        cases = [
            ("an unknown compressor", {"MIC_CODEC": "FLAC"}, "run.mkv",
             refusal + 'MIC_CODEC ("FLAC" is none of AAC, OPUS, MP3 and PCM)\n'),
            ("a rate Opus does not take", {"MIC_SAMPLING": "44100"}, "run.mkv",
             refusal + "MIC_SAMPLING (44100 Hz is not a rate Opus takes: 48000, 24000, 16000, 12000, 8000)\n"),
            ("three channels", {"MIC_CHANNEL": "3"}, "run.mkv", refusal + "MIC_CHANNEL (3 is neither 1 nor 2)\n"),
            ("sound in an AVI file", {}, "run.avi",
             refusal + "MIC_USE (sound needs a file that keeps each frame's time, such as .mkv or .mp4: avi files "
                       "cannot keep it in step with a picture of varying pace)\n"),
        ]
        for legend, overrides, video, output in cases:
            with self.subTest(legend):
                settings = dict(good, **overrides)
                got = support.run([support.KANTREL, tmp.config(settings), os.path.join(tmp.path, video)],
                                  env=env, timeout=30)
                self.assertEqual(got.returncode, -6 & 0xFF, got.stderr)
                self.assertEqual(got.stdout, output)
                self.assertFalse(os.path.exists(os.path.join(tmp.path, video)), "no file is made")
        # Without a recording the microphone settings are not looked at.
        program = support.Program([support.KANTREL, tmp.config(dict(good, RECORD_USE="0", MIC_CHANNEL="3"))], env)
        self.addCleanup(program.kill)
        time.sleep(1)
        program.signal(signal.SIGINT)
        self.assertEqual(program.wait(timeout=30), 0, program.stdout())


if __name__ == "__main__":
    unittest.main()
