"""tarnscope.spectrum and Recording.calc_spectrum against TarnCalcSpectrum called from C."""

import importlib
import json
import os
import struct
import subprocess
import sys
import tempfile
import threading
import unittest
from unittest import mock

import tarn_support as support
import tarnscope

try:
    import numpy
except ImportError:
    numpy = None

POWER = 8
N = 1 << POWER


def encode(signal, dtype):
    """Complex or real float samples (|x| < 1) as values of a numpy dtype at its full scale."""
    dtype = numpy.dtype(dtype)
    values = numpy.stack([signal.real, signal.imag], axis=-1) if numpy.iscomplexobj(signal) else signal
    if dtype.kind == "f":
        return values.astype(dtype)
    half = 2.0 ** (dtype.itemsize * 8 - 1)
    scaled = numpy.round(values * (half - 1))
    if dtype.kind == "u":
        scaled += half
    return scaled.astype(dtype)


def tones(count, seed, complex_=True, tone=0.125):
    rng = numpy.random.default_rng(seed)
    n = numpy.arange(count)
    if complex_:
        noise = rng.normal(scale=0.02, size=count) + 1j * rng.normal(scale=0.02, size=count)
        return 0.5 * numpy.exp(2j * numpy.pi * tone * n) + noise
    return 0.5 * numpy.sin(2 * numpy.pi * tone * n) + rng.normal(scale=0.02, size=count)


def equal(actual, expected):
    return support.first_difference(actual, expected)


@unittest.skipUnless(numpy, "numpy is not installed (needed to synthesise the samples)")
class Folder(unittest.TestCase):
    def setUp(self):
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.folder = folder.name

    def write(self, name, data, header=b""):
        path = os.path.join(self.folder, name)
        with open(path, "wb") as stream:
            stream.write(header + numpy.ascontiguousarray(data).tobytes())
        return path


class MatchesC(Folder):
    # datatype, numpy dtype, complex, channels, channel, header bytes, start, frames, hold
    CASES = [
        ("ci16_le", "<i2", True, 1, 0, 0, 0, -1, False),
        ("cf32_le", "<f4", True, 1, 0, 0, 0, 3, True),
        ("cu8", "u1", True, 2, 1, 0, 0, -1, True),
        ("ri16_be", ">i2", False, 1, 0, 12, 5, 2, False),
        ("cf64_le", "<f8", True, 3, 2, 8, N // 2, -1, True),
        ("ri8", "i1", False, 2, 0, 1, 0, 0, False),
        ("cu32_le", "<u4", True, 1, 0, 0, 0, 1, True),
    ]

    def test_every_option_equals_the_direct_c_call(self):
        for datatype, dtype, is_complex, channels, channel, header, start, frames, hold in self.CASES:
            with self.subTest(datatype=datatype, channels=channels, header=header, start=start):
                signal = tones(6 * N * channels, seed=3, complex_=is_complex)
                path = self.write("rec." + datatype, encode(signal, dtype), header=b"\x7f" * header)
                code, averaged, levels, max_hold, min_hold = support.reference_spectrum(
                    path, datatype, POWER, channels, channel, header, start, frames, hold)
                self.assertEqual(code, 0, "the C call should succeed")
                actual = tarnscope.spectrum(path, datatype, POWER, channels=channels, channel=channel,
                                            header_bytes=header, start=start,
                                            frames=None if frames == -1 else frames, hold=hold)
                self.assertEqual(actual.frames, averaged)
                self.assertIsNone(equal(actual.levels, levels))
                if hold:
                    self.assertIsNone(equal(actual.max_hold, max_hold))
                    self.assertIsNone(equal(actual.min_hold, min_hold))
                else:
                    self.assertIsNone(actual.max_hold)
                    self.assertIsNone(actual.min_hold)

    def test_16_bit_samples_equal_calc_fft_for_every_thread_count(self):
        path = self.write("tones.cs16", encode(tones(5 * N, seed=4), "<i2"))
        expected = tarnscope.calc_fft(path, True, POWER, 5)
        for threads in (0, 1, 3):
            with self.subTest(threads=threads):
                actual = tarnscope.spectrum(path, "ci16_le", POWER, threads=threads)
                self.assertIsNone(equal(actual.levels, expected))


class MemoryInput(Folder):
    # numpy dtype of the array, its shape's last axis (None: flat), the datatype it maps to
    CASES = [
        ("complex64", None, "cf32_le"),
        ("complex128", None, "cf64_le"),
        (">c8", None, "cf32_be"),
        ("<i2", 2, "ci16_le"),
        ("u1", 2, "cu8"),
        ("i1", 2, "ci8"),
        ("<f4", None, "rf32_le"),
        ("<f8", None, "rf64_le"),
        (">i2", None, "ri16_be"),
        ("<u2", None, "ru16_le"),
        ("<i4", None, "ri32_le"),
        ("u1", None, "ru8"),
    ]

    def samples(self, dtype, pairs):
        dtype = numpy.dtype(dtype)
        if dtype.kind == "c":
            return tones(4 * N, seed=6).astype(dtype)
        if pairs:
            return encode(tones(4 * N, seed=6), dtype).reshape(-1, 2)
        return encode(tones(4 * N, seed=6, complex_=False), dtype)

    def test_an_array_equals_its_bytes_in_a_file(self):
        for dtype, pairs, datatype in self.CASES:
            with self.subTest(dtype=dtype, pairs=pairs):
                samples = self.samples(dtype, pairs)
                self.assertEqual(tarnscope.datatype_of_dtype(samples.dtype, True if pairs else None), datatype)
                path = self.write("samples.bin", samples)
                from_file = tarnscope.spectrum(path, datatype, POWER, hold=True)
                from_memory = tarnscope.spectrum(samples, power=POWER, hold=True)
                self.assertEqual(from_memory.frames, 4)
                for name in ("levels", "max_hold", "min_hold"):
                    self.assertIsNone(equal(getattr(from_memory, name), getattr(from_file, name)), name)
                raw = tarnscope.spectrum(samples.tobytes(), datatype, POWER)
                self.assertIsNone(equal(raw.levels, from_file.levels), "bytes with an explicit datatype")

    def test_views_and_explicit_choices(self):
        samples = encode(tones(8 * N, seed=7), "<i2").reshape(-1, 2)
        expected = tarnscope.spectrum(samples, power=POWER).levels
        strided = numpy.repeat(samples, 2, axis=0)[::2]   # not contiguous
        self.assertIsNone(equal(tarnscope.spectrum(strided, power=POWER).levels, expected))
        flat = samples.ravel()
        self.assertIsNone(equal(tarnscope.spectrum(flat, power=POWER, complex=True).levels, expected))
        self.assertIsNone(equal(tarnscope.spectrum(bytearray(flat.tobytes()), "ci16_le", POWER).levels, expected))
        # Two real channels of shape (n, 2): complex=False reads them as such.
        two = tarnscope.spectrum(samples, power=POWER, complex=False, channels=2, channel=1)
        alone = tarnscope.spectrum(numpy.ascontiguousarray(samples[:, 1]), power=POWER)
        self.assertIsNone(equal(two.levels, alone.levels))

    def test_channel_is_picked_from_interleaved_samples(self):
        quiet = tones(4 * N, seed=8) * 0.01
        loud = tones(4 * N, seed=9, tone=0.25)
        interleaved = numpy.stack([quiet, loud], axis=1).astype("complex64")
        for channel, source in ((0, quiet), (1, loud)):
            with self.subTest(channel=channel):
                picked = tarnscope.spectrum(interleaved, power=POWER, channels=2, channel=channel)
                alone = tarnscope.spectrum(source.astype("complex64"), power=POWER)
                self.assertIsNone(equal(picked.levels, alone.levels))
        peak = int(numpy.argmax(tarnscope.spectrum(interleaved, power=POWER, channels=2, channel=1).levels))
        self.assertEqual(peak, N // 2 + N // 4, "the tone at a quarter of the rate, in channel 1")

    def test_hold_traces_bound_the_mean(self):
        samples = tones(6 * N, seed=10).astype("complex64")
        result = tarnscope.spectrum(samples, power=POWER, hold=True)
        self.assertTrue(numpy.all(result.max_hold >= result.levels))
        self.assertTrue(numpy.all(result.min_hold <= result.levels))
        one = tarnscope.spectrum(samples, power=POWER, frames=1, hold=True)
        self.assertIsNone(equal(one.max_hold, one.levels), "one frame: the holds are the frame")
        self.assertIsNone(equal(one.min_hold, one.levels))


class Failures(Folder):
    def test_errors_raise_with_the_library_message(self):
        samples = tones(2 * N, seed=11).astype("complex64")
        cases = [
            # name, call, status code, text in the message
            ("not a datatype", lambda: tarnscope.spectrum(samples.tobytes(), "cq16"), 1, "'cq16' is not a SigMF"),
            ("channel out of range", lambda: tarnscope.spectrum(samples, power=POWER, channels=2, channel=2),
             1, "no channel 2"),
            ("power out of range", lambda: tarnscope.spectrum(samples, power=30), 1, "power 30"),
            ("header beyond the input", lambda: tarnscope.spectrum(samples, power=POWER, header_bytes=1 << 20),
             3, "beyond the end"),
            ("short input", lambda: tarnscope.spectrum(samples[:N - 1], power=POWER), 3, "fewer than one frame"),
            ("too many frames", lambda: tarnscope.spectrum(samples, power=POWER, frames=3), 3, "2 whole frames"),
            ("not whole samples", lambda: tarnscope.spectrum(samples.tobytes()[:-1], "cf32_le", POWER),
             1, "not a whole number"),
            ("missing file", lambda: tarnscope.spectrum(os.path.join(self.folder, "none.cf32"), "cf32_le"),
             2, "cannot open"),
            ("a directory", lambda: tarnscope.spectrum(self.folder, "cf32_le"), 2, "directory"),
        ]
        for name, call, code, text in cases:
            with self.subTest(name):
                with self.assertRaises(tarnscope.SpectrumError) as caught:
                    call()
                self.assertEqual(caught.exception.code, code)
                self.assertIn(text, str(caught.exception))

    def test_python_side_errors(self):
        samples = tones(2 * N, seed=12).astype("complex64")
        with self.assertRaisesRegex(TypeError, "datatype= is needed"):
            tarnscope.spectrum(b"\0" * 64)
        with self.assertRaisesRegex(TypeError, "datatype= is needed"):
            tarnscope.spectrum(os.path.join(self.folder, "x"))
        with self.assertRaisesRegex(TypeError, "no SigMF datatype"):
            tarnscope.spectrum(numpy.zeros(N, dtype="int64"))
        with self.assertRaisesRegex(ValueError, "complex=False"):
            tarnscope.spectrum(samples, complex=False)
        with self.assertRaisesRegex(ValueError, "threads must be"):
            tarnscope.spectrum(samples, power=POWER, threads=-1)

    def test_progress_rises_to_one_and_may_cancel(self):
        samples = tones(64 * N, seed=13).astype("complex64")
        seen = []
        tarnscope.spectrum(samples, power=POWER, progress=lambda fraction: seen.append(fraction))
        self.assertTrue(seen, "the callback should be called")
        self.assertEqual(seen, sorted(seen))
        self.assertEqual(seen[-1], 1.0)

        with self.assertRaises(tarnscope.SpectrumCancelled) as caught:
            tarnscope.spectrum(samples, power=POWER, progress=lambda fraction: True)
        self.assertEqual(caught.exception.code, 5)
        self.assertIn("cancelled", str(caught.exception))

        class Stop(Exception):
            pass

        def fails(fraction):
            raise Stop("from the callback")
        with self.assertRaisesRegex(Stop, "from the callback"):
            tarnscope.spectrum(samples, power=POWER, progress=fails)

    def test_calls_from_several_threads(self):
        samples = tones(16 * N, seed=14).astype("complex64")
        expected = tarnscope.spectrum(samples, power=POWER).levels
        results = [None] * 6

        def run(k):
            results[k] = tarnscope.spectrum(samples, power=POWER, threads=2).levels
        workers = [threading.Thread(target=run, args=(k,)) for k in range(len(results))]
        for worker in workers:
            worker.start()
        for worker in workers:
            worker.join()
        for levels in results:
            self.assertIsNone(equal(levels, expected))


class RecordingLayouts(Folder):
    """Recording reads datatype, channels, header bytes and captures as the tool does."""

    def pair(self, name, data, meta, header=b""):
        base = os.path.join(self.folder, name)
        self.write(name + ".sigmf-data", data, header)
        with open(base + ".sigmf-meta", "w") as stream:
            json.dump(meta, stream)
        return base

    @staticmethod
    def meta(datatype, captures, **extra):
        meta = {"global": {"core:datatype": datatype, "core:sample_rate": 1e6, "core:version": "1.0.0"},
                "captures": captures}
        meta["global"].update(extra)
        return meta

    def test_channels_and_header(self):
        quiet = tones(4 * N, seed=15) * 0.01
        loud = tones(4 * N, seed=16)
        data = numpy.stack([quiet, loud], axis=1).astype("complex64")
        base = self.pair("two", data, self.meta("cf32_le", [{"core:sample_start": 0, "core:header_bytes": 16,
                                                               "core:frequency": 7e6}], **{"core:num_channels": 2}),
                         header=b"H" * 16)
        recording = tarnscope.Recording(base, channel=1)
        self.assertEqual((recording.datatype, recording.channel_count, recording.centre_frequency),
                         ("cf32_le", 2, 7e6))
        self.assertEqual(recording.frame_count(POWER), 4)
        expected = tarnscope.spectrum(loud.astype("complex64"), power=POWER).levels
        self.assertIsNone(equal(recording.spectrum(POWER), expected))
        self.assertIsNone(equal(recording.calc_spectrum(POWER, hold=True).levels, expected))
        with self.assertRaisesRegex(ValueError, "channel 2 is out of range"):
            tarnscope.Recording(base, channel=2)

    def test_captures_become_segments(self):
        first = encode(tones(3 * N, seed=17), "u1")
        second = encode(tones(2 * N, seed=18, tone=0.3), "u1")
        header = numpy.full(6, 0x55, dtype="u1")
        data = numpy.concatenate([first.ravel(), header, second.ravel()])
        captures = [{"core:sample_start": 100, "core:frequency": 1e6},
                    {"core:sample_start": 100 + 3 * N, "core:frequency": 2e6, "core:header_bytes": 6}]
        base = self.pair("captures", data, self.meta("cu8", captures, **{"core:offset": 100}))
        whole = tarnscope.Recording(base)
        self.assertEqual([(s.first_capture, s.file_sample, s.header_bytes, s.sample_count, s.frequency)
                          for s in whole.segments], [(0, 0, 0, 3 * N, 1e6), (1, 3 * N, 6, 2 * N, 2e6)])
        with self.assertRaisesRegex(tarnscope.MetadataError, "2 segments .* pass capture=K"):
            whole.spectrum(POWER)
        for capture, samples, centre in ((0, first, 1e6), (1, second, 2e6)):
            with self.subTest(capture=capture):
                recording = tarnscope.Recording(base, capture=capture)
                self.assertEqual(recording.centre_frequency, centre)
                expected = tarnscope.spectrum(samples, power=POWER)
                actual = recording.calc_spectrum(POWER)
                self.assertEqual(actual.frames, expected.frames)
                self.assertIsNone(equal(actual.levels, expected.levels))
        with self.assertRaisesRegex(ValueError, "4 frames asked for, but capture 0 of .* holds 3"):
            tarnscope.Recording(base, capture=0).calc_spectrum(POWER, frames=4)

    def test_same_captures_at_one_frequency_are_one_segment(self):
        data = encode(tones(4 * N, seed=19), "<i2")
        captures = [{"core:sample_start": 0, "core:frequency": 5e6},
                    {"core:sample_start": 2 * N, "core:frequency": 5e6}]
        base = self.pair("joined", data, self.meta("ci16_le", captures))
        recording = tarnscope.Recording(base)
        self.assertEqual(len(recording.segments), 1)
        self.assertIsNone(equal(recording.spectrum(POWER), tarnscope.calc_fft(base + ".sigmf-data", True, POWER, 4)))

    @unittest.skipUnless(os.environ.get("TARNSCOPE_TOOL"), "the tarnscope program is not built")
    def test_same_signals_as_the_analyze_command(self):
        def bands(count, seed, low, high):
            rng = numpy.random.default_rng(seed)
            spectrum = rng.standard_normal(count) + 1j * rng.standard_normal(count)
            offsets = numpy.fft.fftfreq(count)
            spectrum[(offsets >= low) & (offsets < high)] *= 30.0
            signal = numpy.fft.ifft(spectrum)
            return (signal * (0.3 / numpy.abs(signal).max())).astype("complex64")
        samples = 1 << 14
        # Two channels, two captures at other frequencies, a header before the second one.
        first = numpy.stack([bands(samples, 1, 0.1, 0.2), bands(samples, 2, -0.3, -0.1)], axis=1)
        second = numpy.stack([bands(samples, 3, 0.0, 0.05), bands(samples, 4, 0.2, 0.4)], axis=1)
        data = first.tobytes() + b"H" * 24 + second.tobytes()
        captures = [{"core:sample_start": 0, "core:frequency": 100e6},
                    {"core:sample_start": samples, "core:frequency": 200e6, "core:header_bytes": 24}]
        base = os.path.join(self.folder, "tool")
        with open(base + ".sigmf-data", "wb") as stream:
            stream.write(data)
        with open(base + ".sigmf-meta", "w") as stream:
            json.dump(self.meta("cf32_le", captures, **{"core:num_channels": 2}), stream)
        for capture in (0, 1):
            for channel in (0, 1):
                with self.subTest(capture=capture, channel=channel):
                    out = subprocess.run([os.environ["TARNSCOPE_TOOL"], "analyze", base + ".sigmf-data",
                                          "--format", "json", "--power", "10", "--capture", str(capture),
                                          "--channel", str(channel)],
                                         check=True, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL).stdout
                    expected = [(s["centre_hz"], s["lower_hz"], s["upper_hz"], s["bandwidth_hz"], s["level_db"])
                                for s in json.loads(out)["signals"]]
                    self.assertTrue(expected, "the command should find the band")
                    recording = tarnscope.Recording(base, capture=capture, channel=channel)
                    self.assertEqual([tuple(s) for s in recording.signals(power=10)], expected)

    def test_layout_errors_name_the_file(self):
        data = encode(tones(N, seed=20), "<i2")
        cases = [
            ("start beyond the file", [{"core:sample_start": 0}, {"core:sample_start": 10 * N}], "starts beyond"),
            ("header beyond the file", [{"core:sample_start": 0, "core:header_bytes": 1 << 20}], "starts beyond"),
            ("part of a sample", [{"core:sample_start": 0, "core:header_bytes": 3}], "not a whole sample"),
        ]
        for name, captures, text in cases:
            with self.subTest(name):
                base = self.pair("bad", data, self.meta("ci16_le", captures))
                with self.assertRaises(tarnscope.MetadataError) as caught:
                    tarnscope.Recording(base)
                self.assertIn(text, str(caught.exception))
                self.assertIn("bad.sigmf-data", str(caught.exception))


class Datatypes(unittest.TestCase):
    def test_the_fallback_rule_agrees_with_the_library(self):
        from tarnscope import _spectrum
        names = [k + t + o for k in "cr" for t in ("f64", "f32", "f16", "i64", "i32", "i16", "u32", "u16", "i8", "u8")
                 for o in ("_le", "_be", "")] + ["", "cf32", "CF32_LE", "ci16_le ", "xi16_le"]
        valid = 0
        for name in names:
            with self.subTest(name=name):
                try:
                    expected = _spectrum.parse_datatype(name)
                except ValueError:
                    with self.assertRaises(ValueError):
                        _spectrum._parse_without_library(name)
                    continue
                valid += 1
                self.assertEqual(_spectrum._parse_without_library(name), expected)
        self.assertEqual(valid, 28, "2 kinds x (2 float + 4 wide integer types) x 2 orders + 2 x 2 bytes")

    def test_names_are_composed_as_the_library_reads_them(self):
        from tarnscope import _spectrum
        names = [k + t + o for k in "cr" for t in ("f64", "f32", "i32", "i16", "u32", "u16") for o in ("_le", "_be")]
        for name in names + ["ci8", "cu8", "ri8", "ru8"]:
            with self.subTest(name=name):
                kind = _spectrum.parse_datatype(name)
                self.assertEqual(_spectrum._datatype_name(kind.is_complex, kind.kind, kind.bits, kind.big_endian), name)
                other = kind.with_complex(not kind.is_complex)
                self.assertEqual((other.is_complex, other.kind, other.bits, other.big_endian),
                                 (not kind.is_complex, kind.kind, kind.bits, kind.big_endian))


class WithoutNumpy(unittest.TestCase):
    """Bytes in, lists out: the binding needs no numpy."""

    def setUp(self):
        modules = mock.patch.dict(sys.modules)
        modules.start()
        self.addCleanup(modules.stop)  # restores numpy and the normal tarnscope
        for name in [m for m in sys.modules if m == "tarnscope" or m.startswith("tarnscope.")]:
            del sys.modules[name]
        sys.modules["numpy"] = None
        self.plain = importlib.import_module("tarnscope")
        folder = tempfile.TemporaryDirectory()
        self.addCleanup(folder.cleanup)
        self.path = os.path.join(folder.name, "tones.cs16")

    def test_bytes_give_the_c_values_as_lists(self):
        values = support.noisy_tones(2 * 3 * N, seed=21)
        support.write_int16(self.path, values)
        _, _, levels, max_hold, min_hold = support.reference_spectrum(self.path, "ci16_le", POWER, hold=True)
        result = self.plain.spectrum(struct.pack("<%dh" % len(values), *values), "ci16_le", POWER, hold=True)
        self.assertIs(type(result.levels), list)
        self.assertEqual(result.frames, 3)
        for actual, expected in ((result.levels, levels), (result.max_hold, max_hold), (result.min_hold, min_hold)):
            self.assertIsNone(support.first_difference(actual, expected))


if __name__ == "__main__":
    unittest.main()
