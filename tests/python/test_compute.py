"""calc_fft and detect against the C interface called directly, their errors, and buffer release."""

import ctypes
import importlib
import os
import subprocess
import sys
import tempfile
import unittest
from unittest import mock

import tarn_support as support
import tarnscope
from tarnscope import _compute, _library

try:
    import numpy
except ImportError:
    numpy = None

POWER = 10
N = 1 << POWER
COMPLEX_FRAMES = 5


class RecordingFile(unittest.TestCase):
    """A file of exactly COMPLEX_FRAMES complex (2 × as many real) frames of N samples."""

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.path = os.path.join(cls.folder.name, "tones.sigmf-data")
        support.write_int16(cls.path, support.noisy_tones(2 * N * COMPLEX_FRAMES, seed=11))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()


class CalcFFTMatchesC(RecordingFile):
    CASES = [
        # complex, power, frames
        (False, POWER, 3),
        (True, POWER, 3),
        (True, 8, 7),
        (False, 4, 1),
        (True, POWER, 0),          # no frame read: zeros
        (True, 13, 1),             # the file ends inside the first frame
        (False, POWER, 40),        # frames past the end repeat the last one
    ]

    def test_values_equal_direct_c_calls(self):
        for is_complex, power, frames in self.CASES:
            with self.subTest(complex=is_complex, power=power, frames=frames):
                expected = support.reference_calc(self.path, is_complex, power, frames)
                self.assertIsNotNone(expected, "the C call should return a spectrum")
                actual = tarnscope.calc_fft(self.path, is_complex, power, frames)
                self.assertEqual(len(actual), len(expected), "N values for complex, N/2 for real")
                self.assertIsNone(support.first_difference(actual, expected))

    @unittest.skipUnless(numpy, "numpy is not installed")
    def test_result_is_a_float32_array(self):
        spectrum = tarnscope.calc_fft(self.path, True, POWER, 1)
        self.assertIsInstance(spectrum, numpy.ndarray)
        self.assertEqual(spectrum.dtype, numpy.float32)
        self.assertEqual(spectrum.shape, (N,))

    def test_frames_none_takes_every_whole_frame(self):
        for is_complex, whole in ((True, COMPLEX_FRAMES), (False, 2 * COMPLEX_FRAMES)):
            with self.subTest(complex=is_complex):
                expected = support.reference_calc(self.path, is_complex, POWER, whole)
                self.assertIsNone(support.first_difference(
                    tarnscope.calc_fft(self.path, is_complex, POWER), expected))

    def test_path_may_be_bytes_or_path_like(self):
        import pathlib
        expected = support.reference_calc(self.path, False, POWER, 2)
        for path in (os.fsencode(self.path), pathlib.Path(self.path)):
            with self.subTest(path=type(path).__name__):
                self.assertIsNone(support.first_difference(
                    tarnscope.calc_fft(path, False, POWER, 2), expected))


class CalcFFTErrors(RecordingFile):
    def test_power_outside_the_library_limits_is_a_value_error(self):
        for is_complex, power in ((False, 1), (False, 31), (True, 1), (True, 30), (True, -5)):
            with self.subTest(complex=is_complex, power=power):
                self.assertIsNone(support.reference_calc(self.path, is_complex, power, 1),
                                  "the C call should refuse this power")
                with self.assertRaisesRegex(ValueError, r"power must be 2 to %d for %s samples, got %d"
                                            % (29 if is_complex else 30,
                                               "complex" if is_complex else "real", power)):
                    tarnscope.calc_fft(self.path, is_complex, power, 1)

    def test_highest_powers_are_accepted(self):
        # Limits, not off by one: 2^29 complex samples would need 4 GiB of input; a
        # missing file makes the library return null only after the power passed.
        missing = os.path.join(self.folder.name, "absent")
        for is_complex, power in ((False, 30), (True, 29), (True, 2)):
            with self.subTest(complex=is_complex, power=power):
                with self.assertRaises(FileNotFoundError):
                    tarnscope.calc_fft(missing, is_complex, power, 1)

    def test_unopenable_file_raises_the_os_error(self):
        missing = os.path.join(self.folder.name, "no-such.sigmf-data")
        self.assertIsNone(support.reference_calc(missing, True, POWER, 1))
        for frames in (1, None):  # through the library's null, and through counting the frames
            with self.subTest(frames=frames):
                with self.assertRaises(FileNotFoundError) as caught:
                    tarnscope.calc_fft(missing, True, POWER, frames)
                self.assertEqual(caught.exception.filename, missing)

    def test_directory_is_refused(self):
        with self.assertRaises(IsADirectoryError):
            tarnscope.calc_fft(self.folder.name, False, POWER, 1)

    def test_arguments_of_wrong_type_or_size(self):
        cases = [((self.path, False, 10.0, 1), TypeError),
                 ((self.path, False, True, 1), TypeError),
                 ((self.path, False, POWER, 1.5), TypeError),
                 ((self.path, False, POWER, 2**31), ValueError),
                 ((self.path + "\0x", False, POWER, 1), ValueError)]
        for arguments, error in cases:
            with self.subTest(arguments=arguments[2:]):
                with self.assertRaises(error):
                    tarnscope.calc_fft(*arguments)


class BufferRelease(RecordingFile):
    """Every array CalcFFT returns goes back through freeBuffer exactly once."""

    def setUp(self):
        lib = _library.load()
        self.returned, self.freed = [], []
        real_calc, real_free = lib.CalcFFT, lib.freeBuffer

        def calc(*arguments):
            pointer = real_calc(*arguments)
            self.returned.append(ctypes.cast(pointer, ctypes.c_void_p).value)
            return pointer

        def free(pointer):
            self.freed.append(ctypes.cast(pointer, ctypes.c_void_p).value)
            real_free(pointer)

        patches = [mock.patch.object(lib, "CalcFFT", calc), mock.patch.object(lib, "freeBuffer", free)]
        for patch in patches:
            patch.start()
            self.addCleanup(patch.stop)

    def test_freed_after_copying(self):
        tarnscope.calc_fft(self.path, True, POWER, 1)
        self.assertEqual(len(self.returned), 1)
        self.assertIsNotNone(self.returned[0])
        self.assertEqual(self.freed, self.returned)

    def test_freed_when_copying_fails(self):
        with mock.patch.object(_compute, "_copy_floats", side_effect=MemoryError("copy")):
            with self.assertRaises(MemoryError):
                tarnscope.calc_fft(self.path, False, POWER, 1)
        self.assertEqual(self.freed, self.returned)
        self.assertEqual(len(self.freed), 1)


class DetectMatchesC(unittest.TestCase):
    CASES = [
        # name, spectrum, bin width, threshold
        ("one band", support.stepped_spectrum(2048, -100.0, [(500, 699, -70.0)]), 1.0, 6.0),
        ("three bands, fractional Hz per bin",
         support.stepped_spectrum(4096, -95.5, [(400, 900, -60.25), (1500, 1700, -80.0),
                                                (2500, 3600, -70.125)]), 2e6 / 4096, 3.0),
        ("smallest count with a record", support.stepped_spectrum(302, -100.0, [(150, 250, -60.0)]), 1.0, 6.0),
        # Pulses every 202 positions fill the record array to its last entry.
        ("as many records as there is room for",
         [-40.0 if k >= 140 and (k - 140) % 202 < 60 else -100.0 for k in range(2324)], 0.5, 6.0),
    ]

    def test_smoothed_spectrum_and_records_equal_direct_c_calls(self):
        for name, values, bin_width, threshold in self.CASES:
            with self.subTest(name):
                expected_smoothed, expected_records = support.reference_detect(values, bin_width, threshold)
                self.assertTrue(expected_records, "the case should yield records")
                if name.startswith("as many"):
                    self.assertEqual(len(expected_records), (len(values) - 100) // 202)
                smoothed, records = tarnscope.detect(values, bin_width, threshold)
                self.assertIsNone(support.first_difference(smoothed, expected_smoothed))
                self.assertEqual([tuple(r) for r in records], expected_records)

    def test_record_fields_in_order(self):
        _, records = tarnscope.detect(self.CASES[0][1], 1.0, 6.0)
        self.assertEqual(records, [tarnscope.SignalRecord(centre=621.5, bandwidth=101.0, level=30.0)])

    def test_short_spectra_give_no_records_but_are_smoothed(self):
        for count in (0, 1, 5, 100, 200, 301):
            with self.subTest(count=count):
                values = [float((k * 7) % 13) for k in range(count)]
                expected_smoothed, expected_records = support.reference_detect(values, 1.0, 0.5)
                smoothed, records = tarnscope.detect(values, 1.0, 0.5)
                self.assertEqual(records, [])
                self.assertEqual(expected_records, [])
                self.assertIsNone(support.first_difference(smoothed, expected_smoothed))

    @unittest.skipUnless(numpy, "numpy is not installed")
    def test_input_is_left_alone_and_doubles_are_rounded_to_float(self):
        values = numpy.array(self.CASES[1][1], dtype=numpy.float64) + 1e-9
        before = values.copy()
        expected_smoothed, expected_records = support.reference_detect(values.astype(numpy.float32), 2.5, 3.0)
        smoothed, records = tarnscope.detect(values, 2.5, 3.0)
        self.assertTrue(numpy.array_equal(values, before), "detect must not change its input")
        self.assertEqual(smoothed.dtype, numpy.float32)
        self.assertIsNone(support.first_difference(smoothed, expected_smoothed))
        self.assertEqual([tuple(r) for r in records], expected_records)

    @unittest.skipUnless(numpy, "numpy is not installed")
    def test_two_dimensional_input_is_refused(self):
        with self.assertRaisesRegex(ValueError, "one-dimensional"):
            tarnscope.detect(numpy.zeros((2, 300)), 1.0, 6.0)


class FindBands(unittest.TestCase):
    """find_bands: TarnFindBands' bands, and its refusals as ValueError with the library's message."""

    def test_band_edges_and_levels(self):
        # A flat spectrum with a little ripple and one band 12 dB up, 64 frames.
        values = [-90.0 + 0.3 * ((k * 37) % 7 - 3) / 3 + (12.0 if 1000 <= k < 1200 else 0.0) for k in range(4096)]
        bands = tarnscope.find_bands(values, 2.0, 64)
        self.assertEqual(len(bands), 1, bands)
        band = bands[0]
        self.assertAlmostEqual(band.lower, 2.0 * 999.5, delta=2.0 * 2)
        self.assertAlmostEqual(band.upper, 2.0 * 1199.5, delta=2.0 * 2)
        self.assertAlmostEqual(band.centre, (band.lower + band.upper) / 2)
        self.assertAlmostEqual(band.above_floor, 12.0, delta=0.5)

    def test_refusals(self):
        good = [-90.0] * 64
        for name, arguments, message in (
                ("tiny", ([-90.0] * 8, 1.0, 10), "at least 32"),
                ("no frames", (good, 1.0, 0), "frame count is 0"),
                ("bin width", (good, -1.0, 10), "bin width"),
                ("NaN", ([float("nan")] + good, 1.0, 10), "level 0 is not a finite number"),
                # Beyond the C int: refused, not wrapped to 10 frames.
                ("frames beyond 32 bits", (good, 1.0, 2**32 + 10), "frames must be"),
                ("frames below 32 bits", (good, 1.0, -2**31 - 1), "frames must be")):
            with self.subTest(name):
                with self.assertRaisesRegex(ValueError, message):
                    tarnscope.find_bands(*arguments)


class WithoutNumpy(RecordingFile):
    """The binding imported while numpy cannot be imported returns lists."""

    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        # A SigMF recording with two wide bands, and its signals while numpy is there.
        cls.bands = os.path.join(cls.folder.name, "bands.sigmf-data")
        if os.environ.get("TARNSCOPE_TOOL"):
            subprocess.run([os.environ["TARNSCOPE_TOOL"], "generate", cls.bands, "--complex",
                            "--sample-rate", "1e6", "--center", "1e8", "--seconds", "0.05",
                            "--signal=-200000:150000:20", "--signal=200000:150000:30"],
                           check=True, stdout=subprocess.DEVNULL)
            cls.signals_with_numpy = tarnscope.Recording(cls.bands).signals()

    def setUp(self):
        modules = mock.patch.dict(sys.modules)
        modules.start()
        self.addCleanup(modules.stop)  # restores numpy and the normal tarnscope
        for name in [m for m in sys.modules if m == "tarnscope" or m.startswith("tarnscope.")]:
            del sys.modules[name]
        sys.modules["numpy"] = None
        self.plain = importlib.import_module("tarnscope")
        self.assertIsNone(sys.modules["tarnscope._compute"].numpy)

    def test_calc_fft_returns_the_c_values_as_a_list(self):
        for is_complex in (False, True):
            with self.subTest(complex=is_complex):
                spectrum = self.plain.calc_fft(self.path, is_complex, POWER, 2)
                self.assertIs(type(spectrum), list)
                self.assertIsNone(support.first_difference(
                    spectrum, support.reference_calc(self.path, is_complex, POWER, 2)))

    def test_detect_returns_a_list_and_the_c_records(self):
        name, values, bin_width, threshold = DetectMatchesC.CASES[1]
        expected_smoothed, expected_records = support.reference_detect(values, bin_width, threshold)
        smoothed, records = self.plain.detect(values, bin_width, threshold)
        self.assertIs(type(smoothed), list)
        self.assertIsNone(support.first_difference(smoothed, expected_smoothed))
        self.assertEqual([tuple(r) for r in records], expected_records)

    def test_empty_spectrum(self):
        self.assertEqual(self.plain.detect([], 1.0, 6.0), ([], []))

    @unittest.skipUnless(os.environ.get("TARNSCOPE_TOOL"), "the tarnscope program is not built")
    def test_recording_signals_equal_those_computed_with_numpy(self):
        self.assertEqual(len(self.signals_with_numpy), 2)
        self.assertEqual(self.plain.Recording(self.bands).signals(), self.signals_with_numpy)


class AutoPower(unittest.TestCase):
    """The power the binding picks for --power auto is the tool's (tests/tools/SignalFinderTest.cpp)."""

    def test_a_short_recording_keeps_its_whole_length(self):
        for samples, is_complex, min_frames, power in (
                (1 << 20, True, 32, 15), (15000, True, 32, 8), (15000, True, 512, 6), (15000, False, 512, 7),
                (100, True, 32, 6), (50, True, 32, 5), (3, True, 32, 2)):
            with self.subTest(samples=samples, is_complex=is_complex, min_frames=min_frames):
                self.assertEqual(_compute.auto_power(samples, is_complex, min_frames), power)


if __name__ == "__main__":
    unittest.main()

