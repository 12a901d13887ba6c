"""tarnscope.Stream: pieces from a numpy generator against tarnscope.spectrum of the same frames."""

import subprocess
import sys
import os
import threading
import unittest

import tarnscope

try:
    import numpy
except ImportError:
    numpy = None


@unittest.skipIf(numpy is None, "needs numpy")
class StreamTest(unittest.TestCase):
    POWER = 9
    N = 1 << POWER

    def samples(self, frames, seed=3):
        rng = numpy.random.default_rng(seed)
        n = frames * self.N
        tone = 0.2 * numpy.exp(1j * 0.41 * numpy.arange(n))
        return (tone + 0.01 * (rng.standard_normal(n) + 1j * rng.standard_normal(n))).astype(numpy.complex64)

    def test_pieces_give_the_mean_of_the_last_frames(self):
        x = self.samples(30)
        x[25 * self.N:26 * self.N] = 0  # a frame of zeros in the window: left out
        with tarnscope.Stream(numpy.complex64, 1e6, power=self.POWER, seconds=8 * self.N / 1e6,
                              centre=1e8) as stream:
            raw = x.tobytes()
            for at in range(0, len(raw), 3001):  # pieces that end inside samples
                stream.push(raw[at:at + 3001])
            got = stream.spectrum()
        mean = tarnscope.spectrum(x[22 * self.N:], power=self.POWER)
        whole = tarnscope.spectrum(x, power=self.POWER, hold=True)
        self.assertEqual((got.frames, got.frames_averaged, got.samples), (30, 7, 30 * self.N))
        self.assertEqual(got.bin_width, 1e6 / self.N)
        self.assertEqual(got.centre, 1e8)
        self.assertTrue(numpy.array_equal(got.levels, mean.levels))
        self.assertTrue(numpy.array_equal(got.max_hold, whole.max_hold))

    def test_pushed_on_one_thread_read_on_another(self):
        x = self.samples(60, seed=5)
        stream = tarnscope.Stream("cf32_le", 1e6, power=self.POWER, seconds=1.0)
        pusher = threading.Thread(target=lambda: [stream.push(x[i:i + 1000]) for i in range(0, x.size, 1000)])
        pusher.start()
        seen = 0
        while pusher.is_alive():
            frames = stream.spectrum().frames
            self.assertGreaterEqual(frames, seen)
            seen = frames
        pusher.join()
        self.assertEqual(stream.spectrum().frames, 60)
        stream.close()
        stream.close()
        with self.assertRaises(ValueError):
            stream.push(x)

    def test_events_give_each_packet_once_as_it_ends(self):
        # A tone keyed on for 30 ms every 250 ms in noise, at 1 MHz: packets at 0.1, 0.35, ... s.
        rate, n = 1e6, 1500000
        rng = numpy.random.default_rng(8)
        x = (0.007 * (rng.standard_normal(n) + 1j * rng.standard_normal(n))).astype(numpy.complex64)
        t = numpy.arange(n)
        on = (t % 250000 >= 100000) & (t % 250000 < 130000)
        x[on] += (0.05 * numpy.exp(2j * numpy.pi * 0.1 * t[on])).astype(numpy.complex64)
        bursts = []
        with tarnscope.Stream(numpy.complex64, rate, centre=434e6, seconds=0.5, events=True) as stream:
            for at in range(0, n, 25000):
                stream.push(x[at:at + 25000])
                for burst in stream.events(pulses=True):
                    self.assertLess(at / rate - burst.end_s, 1.0, "given within a second of its end")
                    bursts.append(burst)
            self.assertEqual(stream.lost_events, 0)
        starts = [0.1 + 0.25 * k for k in range(6)]
        self.assertEqual([round(b.start_s, 3) for b in bursts], starts)
        for burst in bursts:
            self.assertAlmostEqual(burst.end_s - burst.start_s, 0.03, delta=1e-3)
            self.assertLessEqual(burst.lower_hz, 434.1e6)
            self.assertGreaterEqual(burst.upper_hz, 434.1e6)
            self.assertEqual(burst.sample_start, round(burst.start_s * rate))
            self.assertGreaterEqual(len(burst.pulses), 1)
        with self.assertRaisesRegex(ValueError, "events=True"):
            tarnscope.Stream("cf32_le", rate).events()

    def test_refusals_name_the_field(self):
        with self.assertRaisesRegex(ValueError, "cf32"):
            tarnscope.Stream("cf32", 1e6)
        with self.assertRaisesRegex(ValueError, "seconds"):
            tarnscope.Stream("cu8", 1e6, seconds=0)

    def test_example_feeds_it_from_a_generator(self):
        example = os.path.join(os.path.dirname(__file__), "..", "..", "examples", "stream_numpy.py")
        out = subprocess.run([sys.executable, example, "1"], capture_output=True, text=True, timeout=120)
        self.assertEqual(out.returncode, 0, out.stderr)
        self.assertEqual(out.stderr, "")
        lines = out.stdout.splitlines()
        self.assertEqual(len(lines), 3)
        # The carrier's first channel, 400 kHz below 433.92 MHz, and the second in the hold.
        self.assertIn("now on 433.520 MHz", lines[0])
        self.assertTrue(lines[-1].endswith("the hold has seen 433.520, 433.820 MHz"), lines[-1])

if __name__ == "__main__":
    unittest.main()
