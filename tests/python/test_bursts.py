"""Recording.bursts(): the packets of a recording, as tarnscope analyze --bursts reports them."""

import json
import os
import subprocess
import tempfile
import unittest

import tarnscope

try:
    import numpy
except ImportError:
    numpy = None

RATE = 1e6
SAMPLES = 400000


def write_packets(base, is_complex, centre, offset=0):
    """A SigMF recording of 16-bit samples, Gaussian noise with four OOK packets of eight pulses
    (1 or 2.5 ms, 2 ms apart, 30 ms between packets) 200 kHz above the centre and three 20 ms
    2-FSK packets 150 kHz below it (above for real samples); its first sample at index offset."""
    rng = numpy.random.default_rng(5)
    n = numpy.arange(SAMPLES)
    x = rng.normal(size=SAMPLES) * 30.0 + (1j * rng.normal(size=SAMPLES) * 30.0 if is_complex else 0.0)
    turn = (lambda cycles: numpy.exp(2j * numpy.pi * cycles)) if is_complex else (
        lambda cycles: numpy.cos(2 * numpy.pi * cycles))
    t = 0.02
    for k in range(4):
        for p in range(8):
            width = int((2.5e-3 if (p + k) % 3 == 0 else 1e-3) * RATE)
            first = int(t * RATE)
            x[first:first + width] += 1000.0 * turn(0.2 * n[first:first + width])
            t += width / RATE + 2e-3
        t += 30e-3
    for k in range(3):
        first, length = int((0.05 + 0.09 * k) * RATE), 20000
        bits = numpy.repeat(rng.integers(0, 2, length // 20) * 2 - 1, 20)
        x[first:first + length] += 800.0 * turn(numpy.cumsum((-0.15 if is_complex else 0.35) + 0.02 * bits))
    if is_complex:
        values = numpy.empty(2 * SAMPLES)
        values[0::2], values[1::2] = x.real, x.imag
    else:
        values = x.real
    numpy.round(values).astype("<i2").tofile(base + ".sigmf-data")
    meta = {"global": {"core:datatype": "ci16_le" if is_complex else "ri16_le", "core:sample_rate": RATE,
                       "core:version": "1.0.0", "core:offset": offset},
            "captures": [{"core:sample_start": offset, "core:frequency": centre}], "annotations": []}
    with open(base + ".sigmf-meta", "w") as stream:
        json.dump(meta, stream)


def as_json(burst):
    """A Burst as the tool's JSON object."""
    fields = burst._asdict()
    pulses = fields.pop("pulses")
    fields.update(duration_s=burst.duration_s, level_db=burst.peak_db)
    if pulses:
        fields["pulses"] = [pulse._asdict() for pulse in pulses]
    return fields


@unittest.skipUnless(numpy, "numpy is not installed (needed to synthesise the recordings)")
class Bursts(unittest.TestCase):
    CASES = [
        # name, complex, centre, core:offset
        ("complex", True, 433.92e6, 0),
        ("real_with_offset", False, 50e6, 5000),
    ]

    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    @unittest.skipUnless(os.environ.get("TARNSCOPE_TOOL"), "the tarnscope program is not built")
    def test_same_bursts_as_the_analyze_command(self):
        options = [([], {}), (["--gap", "0.01", "--pulses", "--power", "10"], dict(gap=0.01, pulses=True, power=10))]
        for name, is_complex, centre, offset in self.CASES:
            base = os.path.join(self.folder, name)
            write_packets(base, is_complex, centre, offset)
            for arguments, keywords in options:
                with self.subTest(name, arguments=arguments):
                    out = subprocess.run([os.environ["TARNSCOPE_TOOL"], "analyze", base + ".sigmf-data",
                                          "--format", "json", "--bursts"] + arguments,
                                         check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
                    expected = json.loads(out)["bursts"]
                    actual = tarnscope.Recording(base).bursts(**keywords)
                    self.assertGreaterEqual(len(actual), 5, actual)
                    self.assertEqual([as_json(burst) for burst in actual], expected)

    def test_times_samples_and_frequencies_of_the_packets(self):
        for name, is_complex, centre, offset in self.CASES:
            with self.subTest(name):
                base = os.path.join(self.folder, name)
                write_packets(base, is_complex, centre, offset)
                bursts = tarnscope.Recording(base).bursts(pulses=True)
                first = bursts[0]
                # The first OOK packet: 20.0 to 46.5 ms, eight pulses, at the centre + 200 kHz.
                self.assertAlmostEqual(first.start_s, 0.020 + offset / RATE, delta=1e-3)
                self.assertAlmostEqual(first.end_s, 0.0465 + offset / RATE, delta=1e-3)
                self.assertEqual(first.sample_start, round(first.start_s * RATE))
                self.assertEqual(first.sample_count, round((first.end_s - first.start_s) * RATE))
                self.assertLessEqual(first.lower_hz, centre + 200e3)
                self.assertGreaterEqual(first.upper_hz, centre + 200e3)
                self.assertAlmostEqual(first.centre_hz, centre + 200e3, delta=2e3)
                self.assertEqual(len(first.pulses), 8)
                self.assertAlmostEqual(first.pulses[0].start_s, first.start_s)
                self.assertGreater(first.peak_db, first.mean_db - 1e-9)
                self.assertEqual([b.start_s for b in bursts], sorted(b.start_s for b in bursts))
                self.assertIsNone(tarnscope.Recording(base).bursts()[0].pulses)

    def test_arguments_it_refuses(self):
        base = os.path.join(self.folder, "complex")
        write_packets(base, True, 433.92e6)
        recording = tarnscope.Recording(base)
        for gap, error in ((0, ValueError), (-1.0, ValueError), (float("nan"), ValueError), ("0.01", TypeError),
                           (True, TypeError)):
            with self.subTest(gap=gap):
                with self.assertRaises(error):
                    recording.bursts(gap=gap)
        with self.assertRaisesRegex(ValueError, "power must be"):
            recording.bursts(power=40)
        # Cancelled while the packets are found, after the spectrum.
        with self.assertRaises(tarnscope.SpectrumCancelled):
            recording.bursts(progress=lambda fraction: fraction > 0.6)

        def stop(fraction):
            if fraction > 0.6:
                raise KeyError("stop")
        with self.assertRaises(KeyError):
            recording.bursts(progress=stop)


if __name__ == "__main__":
    unittest.main()
