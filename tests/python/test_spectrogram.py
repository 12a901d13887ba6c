"""spectrogram(): rows equal to calc_fft over their frames, axes, arrays of any dtype, refusals."""

import os
import tempfile
import unittest

import tarn_support as support
import tarnscope

try:
    import numpy
except ImportError:
    numpy = None

POWER = 8
N = 1 << POWER

INT32 = (-2**31, 2**31 - 1)
INT64 = (-2**63, 2**63 - 1)
UINT64 = (0, 2**64 - 1)
# Each integer argument, a value the call takes, and the range of the C field it goes into.
INTEGER_ARGUMENTS = [("rows", 2, INT32), ("power", POWER, INT32), ("channel", 0, INT32),
                     ("channels", 1, INT32), ("threads", 0, INT32), ("start", 0, INT64),
                     ("frames", 12, INT64), ("hop", N, INT64), ("header_bytes", 0, UINT64)]


@unittest.skipIf(numpy is None, "spectrogram() needs numpy")
class SpectrogramOfAFile(unittest.TestCase):

    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        cls.path = os.path.join(cls.folder.name, "tones.sigmf-data")
        support.write_int16(cls.path, support.noisy_tones(2 * N * 12, seed=5))

    @classmethod
    def tearDownClass(cls):
        cls.folder.cleanup()

    def test_one_row_is_calc_fft_and_rows_are_their_frames(self):
        one = tarnscope.spectrogram(self.path, 1, datatype="ci16_le", power=POWER)
        self.assertEqual(one.levels.shape, (1, N))
        self.assertEqual(one.frames, 12)
        numpy.testing.assert_array_equal(one.levels[0], tarnscope.calc_fft(self.path, True, POWER))
        # Rows of 3 frames: the first row is the first three frames' spectrum.
        four = tarnscope.spectrogram(self.path, 4, sample_rate=1e6, datatype="ci16_le", power=POWER)
        numpy.testing.assert_array_equal(four.levels[0], tarnscope.calc_fft(self.path, True, POWER, 3))
        numpy.testing.assert_allclose(four.times, [0.0, 3 * N / 1e6, 6 * N / 1e6, 9 * N / 1e6])
        self.assertEqual(four.frequencies[0], -0.5e6)
        self.assertEqual(four.frequencies[N // 2], 0.0)

    def test_real_rows_rise_in_frequency(self):
        real = tarnscope.spectrogram(self.path, 2, sample_rate=8000.0, datatype="ri16_le", power=POWER)
        self.assertEqual(real.levels.shape, (2, N // 2))
        self.assertEqual(real.frequencies[0], 0.0)
        spectrum = tarnscope.calc_fft(self.path, False, POWER, 12)
        numpy.testing.assert_array_equal(real.levels[0], spectrum[::-1])

    def test_refusals_raise_with_the_message(self):
        for rows, match in ((0, "a row count of 0"), (13, "fewer than the 13 rows")):
            with self.assertRaisesRegex(tarnscope.TarnscopeError, match):
                tarnscope.spectrogram(self.path, rows, datatype="ci16_le", power=POWER)
        with self.assertRaisesRegex(tarnscope.TarnscopeError, "datatype"):
            tarnscope.spectrogram(self.path, 2)

    def test_an_integer_outside_its_c_field_is_refused_naming_it(self):
        calls = {"spectrogram": lambda rows=2, **given: tarnscope.spectrogram(self.path, rows, datatype="ci16_le",
                                                                               **given),
                 "spectrum": lambda **given: tarnscope.spectrum(self.path, "ci16_le", **given)}
        for function, call in calls.items():
            for name, good, (low, high) in INTEGER_ARGUMENTS:
                if function == "spectrum" and name in ("rows", "hop"):
                    continue
                # The last value is the good one plus the field's span: what a wrap would store.
                for value in (low - 1, high + 1, good + (high - low + 1)):
                    with self.subTest(function, argument=name, value=value):
                        given = dict(power=POWER)
                        given[name] = value
                        with self.assertRaises(ValueError) as caught:
                            call(**given)
                        self.assertTrue(str(caught.exception).startswith(name + " must be "), caught.exception)

    def test_integers_are_python_or_numpy_integers(self):
        plain = tarnscope.spectrogram(self.path, 4, datatype="ci16_le", power=POWER, hop=N, frames=12)
        typed = tarnscope.spectrogram(self.path, numpy.int64(4), datatype="ci16_le", power=numpy.int32(POWER),
                                      hop=numpy.uint16(N), frames=numpy.int64(12))
        numpy.testing.assert_array_equal(typed.levels, plain.levels)
        for name, value in (("rows", True), ("power", float(POWER)), ("hop", "256"), ("frames", 12.0),
                            ("threads", numpy.True_)):
            with self.subTest(argument=name, value=value):
                given = dict(rows=2, power=POWER)
                given[name] = value
                with self.assertRaisesRegex(TypeError, "^%s must be an integer" % name):
                    tarnscope.spectrogram(self.path, datatype="ci16_le", **given)


@unittest.skipIf(numpy is None, "spectrogram() needs numpy")
class SpectrogramOfAnArray(unittest.TestCase):

    def test_a_tone_that_starts_halfway_shows_in_the_later_rows(self):
        t = numpy.arange(64 * N)
        samples = (1e-3 * numpy.exp(2j * numpy.pi * 0.37 * t)).astype(numpy.complex64)
        samples[32 * N:] += numpy.exp(2j * numpy.pi * 0.25 * t[32 * N:]).astype(numpy.complex64)
        got = tarnscope.spectrogram(samples, 8, sample_rate=1.0, power=POWER, hop=N // 2, maximum=True)
        self.assertEqual(got.levels.shape, (8, N))
        self.assertEqual(got.hop, N // 2)
        column = int(numpy.argmin(numpy.abs(got.frequencies - 0.25)))
        self.assertTrue(numpy.all(got.levels[5:, column] > -10.0), got.levels[:, column])
        self.assertTrue(numpy.all(got.levels[:3, column] < -60.0), got.levels[:, column])


if __name__ == "__main__":
    unittest.main()
